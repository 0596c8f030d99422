#pragma once
// Replacing the running program with a fresh start of itself.
#include <gio/gio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vondrel {

// The executable's own path (/proc/self/exe), resolved once at start-up.
std::filesystem::path current_executable();

// Gives up the single-instance name on `bus` (when connected), so the new
// image comes up as the first instance, then executes `executable` with
// `args` in place of this process. Never returns.
[[noreturn]] void restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                  GDBusConnection* bus, const std::string& app_id);

}  // namespace vondrel
