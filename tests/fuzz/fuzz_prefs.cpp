// Any bytes as a preferences file: parsing must never crash; whatever it
// reads must write back in the file form and read back unchanged; setting
// one key keeps every other member exactly as written; and a text the JSON
// library reads as an object is one object here too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "prefs/prefs_members.hpp"
#include "prefs/prefs_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vondrel::Prefs prefs = vondrel::parse_prefs(text);
    if (auto written = vondrel::format_prefs(prefs)) {  // nothing only for values nested too deep
        if (vondrel::parse_prefs(*written) != prefs) std::abort();
        if (written->empty() || written->back() != '}') std::abort();
    }

    auto members = vondrel::object_member_texts(text);
    auto edited = vondrel::with_pref(text, "fuzz", 1);
    if (!edited) std::abort();
    auto after = vondrel::object_member_texts(*edited);
    if (!after || after->at("fuzz").value != "1") std::abort();
    if (members) {
        for (const auto& [key, member] : *members) {
            if (key != "fuzz" && after->at(key) != member) std::abort();
        }
        if (after->size() != members->size() + (members->contains("fuzz") ? 0 : 1)) std::abort();
    } else if (after->size() != 1) {
        std::abort();
    }

    // The library ends its input at a NUL byte; the file does not.
    if (text.find('\0') == std::string_view::npos) {
        auto library = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (library.is_object() && !members) std::abort();
    }
    return 0;
}
