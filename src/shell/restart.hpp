#pragma once
// Replacing the running program with a fresh start of itself.
#include <gio/gio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vondrel {

// The executable's own path (/proc/self/exe), resolved once at start-up.
std::filesystem::path current_executable();

// What a restart executes.
struct RestartTarget {
    // A program to start instead of the running one (a version just
    // installed at the prefix); empty: the running program itself.
    std::filesystem::path program;
    // The path the running program was started from.
    std::filesystem::path started_from;
};

// The file a restart executes for `target`: its program when it names one;
// otherwise the running program through /proc/self/exe, which still reaches
// it after its tree was moved or renamed; but when the running image was
// deleted from disk (a package upgrade replaced it) and `started_from` holds a
// program again, that newer program. `self_deleted` tells whether
// /proc/self/exe reads "… (deleted)"; `started_from_exists` whether that path
// holds a file now.
std::filesystem::path restart_program(const RestartTarget& target, bool self_deleted, bool started_from_exists);

// Why a restart could not happen: the program it tried and the system's text.
struct RestartFailure {
    std::filesystem::path program;
    std::string error;
};

// Gives up the single-instance name on `bus` (when connected), so the new
// image comes up as the first instance, then executes the program for
// `target` with `args` in place of this process. Returns only when that
// cannot happen, after taking the name back and letting children start
// again: this process goes on.
RestartFailure restart_process(const RestartTarget& target, const std::vector<std::string>& args,
                               GDBusConnection* bus, const std::string& app_id);

}  // namespace vondrel
