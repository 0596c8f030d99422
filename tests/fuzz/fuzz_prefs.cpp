// Any bytes as a preferences file: parsing must never crash, and whatever it
// reads must write back in the file form and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/prefs_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vondrel::Prefs prefs = vondrel::parse_prefs(text);
    auto written = vondrel::format_prefs(prefs);
    if (!written) std::abort();  // parsed text is always valid UTF-8
    if (vondrel::parse_prefs(*written) != prefs) std::abort();
    if (written->empty() || written->back() != '}') std::abort();
    return 0;
}
