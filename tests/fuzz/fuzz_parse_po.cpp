// Any bytes as a catalog file: parse_po and unquote must never crash, and no
// stored entry may have an empty msgid or translation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "i18n/po.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [id, translation] : vondrel::parse_po(text)) {
        if (id.empty() || translation.empty()) std::abort();
    }
    // unquote never grows its input.
    if (vondrel::unquote(text).size() > size) std::abort();
    return 0;
}
