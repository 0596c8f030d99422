#include "shell/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/child.hpp"
#include "core/child_spawner.hpp"
#include "core/restart_fallback.hpp"

namespace vondrel {

std::filesystem::path current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // A binary replaced on disk while running reads "<path> (deleted)".
    std::string text = path.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return text;
}

void restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args,
                     GDBusConnection* bus, const std::string& app_id) {
    if (bus) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", app_id.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            nullptr);
        if (reply) g_variant_unref(reply);
    }
    // A child still between its start and its parent-death signal would
    // outlive the exec: wait for it, and start no other.
    close_spawner_gate();
    std::fflush(stdout);
    std::fflush(stderr);
    // Libraries open some files without close-on-exec; the new image gets none.
    close_descriptors_on_exec();
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    int error = errno;
    // Right after an update the previous version goes back to the same path
    // and starts in place of the one that could not.
    if (run_restart_fallback()) {
        ::execv(executable.c_str(), argv.data());
        error = errno;
    }
    std::fprintf(stderr, "vondrel: couldn't restart %s: %s\n", executable.c_str(), std::strerror(error));
    std::_Exit(1);
}

}  // namespace vondrel
