// Feeds arbitrary origins to the page-origin reader and the permission check:
// neither may crash, and a granted editor origin must really be plain http on
// 127.0.0.1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/page_url.hpp"
#include "commands/permissions.hpp"

using namespace vondrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string origin(reinterpret_cast<const char*>(data), size);
    auto url = parse_page_url(origin);
    auto allowed = check_permission(command_access(), "main", origin, "set_gpu");
    if (allowed && origin != "vondrel://localhost") {
        if (!url || url->scheme != "http" || url->host != "127.0.0.1") __builtin_trap();
    }
    return 0;
}
