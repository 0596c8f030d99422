#include "core/sys_error.hpp"

#include <cstring>

namespace vondrel {

std::string sys_error(int errnum) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errnum);
}

}  // namespace vondrel
