/*
 * Joins name, text and newline into one string before a single write and flush; without a name the
 * text goes out with no prefix.
 */
#include "shell/application_name.hpp"

#include <glib.h>

#include <cstdio>

namespace vondrel {

std::string application_name() {
    const char* name = g_get_application_name();
    return name ? name : "";
}

void log_line(std::string_view text) {
    const std::string name = application_name();
    std::string line = name.empty() ? std::string(text) : name + ": " + std::string(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace vondrel
