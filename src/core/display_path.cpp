#include "core/display_path.hpp"

#include <glib.h>

namespace vondrel {

std::string display_path(const std::filesystem::path& path) {
    // No file name holds a NUL byte; one in a text taken for a path is shown
    // as the replacement character, not as the end of the text.
    const std::string& bytes = path.native();
    std::string text;
    for (std::size_t start = 0;;) {
        std::size_t nul = bytes.find('\0', start);
        std::string part = bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
        gchar* shown = g_filename_display_name(part.c_str());
        text += shown;
        g_free(shown);
        if (nul == std::string::npos) return text;
        text += "\xEF\xBF\xBD";
        start = nul + 1;
    }
}

bool display_differs(const std::filesystem::path& path) { return display_path(path) != path.native(); }

}  // namespace vondrel
