#pragma once
// The name the shell's own titles and log lines go by: the one the shell
// gave GLib when it started (g_set_application_name). Any thread.
#include <string>
#include <string_view>

namespace vondrel {

// The application's name, else the program's (g_get_prgname); empty when
// neither is set.
std::string application_name();

// Writes "<application name>: <text>" to standard error as one line.
void log_line(std::string_view text);

}  // namespace vondrel
