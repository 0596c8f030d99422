// Any bytes as the engine's ui-prefs.json: reading the language must never
// crash, what it gives is the file's own non-empty "language" string, and the
// choice of a catalog from it is always one of the catalogs or English.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/language.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto language = vondrel::language_pref(text);
    if (!language) return 0;
    if (language->empty()) std::abort();
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || parsed.value("language", std::string()) != *language) std::abort();

    const std::vector<std::string> available{"de", "pt_BR", "zh_Hant_TW"};
    auto chosen = vondrel::choose_language(available, {*language, "C.UTF-8"});
    if (!chosen.empty() && chosen != "de" && chosen != "pt_BR" && chosen != "zh_Hant_TW") std::abort();
    auto normal = vondrel::normalise_locale(*language);
    if (normal.find('-') != std::string::npos) std::abort();
    return 0;
}
