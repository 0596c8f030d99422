// Any bytes as a release manifest: reading must never crash, and whatever it
// accepts must hold what the updater relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.hpp"
#include "update/endpoint.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

using namespace vondrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto release = parse_manifest(text, "linux-x86_64");
    if (!release) {
        if (!release.error().starts_with("Update manifest: ")) __builtin_trap();
        return 0;
    }
    if (!parse_semver(release->version)) __builtin_trap();
    auto url = parse_absolute_url(release->url);
    if (!url || url->scheme != "https" || url->host.empty()) __builtin_trap();
    if (release->signature.empty()) __builtin_trap();
    if (release->notes.size() > kNotesMaxBytes || !is_utf8(release->notes)) __builtin_trap();
    for (char c : release->notes) {
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F) __builtin_trap();
    }
    return 0;
}
