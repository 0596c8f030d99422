#include "shell/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/child.hpp"
#include "core/child_spawner.hpp"
#include "core/restart_fallback.hpp"
#include "shell/application_name.hpp"

namespace vondrel {

namespace {

constexpr const char* kSelf = "/proc/self/exe";
constexpr std::string_view kDeleted = " (deleted)";

bool self_deleted() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(kSelf, ec);
    return !ec && path.string().ends_with(kDeleted);
}

void call_bus(GDBusConnection* bus, const char* method, GVariant* parameters) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

}  // namespace

std::filesystem::path current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(kSelf, ec);
    if (ec) return {};
    // A binary replaced on disk while running reads "<path> (deleted)".
    std::string text = path.string();
    if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    return text;
}

std::filesystem::path restart_program(const RestartTarget& target, bool deleted, bool started_from_exists) {
    if (!target.program.empty()) return target.program;
    if (deleted && started_from_exists && !target.started_from.empty()) return target.started_from;
    return kSelf;
}

RestartFailure restart_process(const RestartTarget& target, const std::vector<std::string>& args,
                               GDBusConnection* bus, const std::string& app_id) {
    if (bus) call_bus(bus, "ReleaseName", g_variant_new("(s)", app_id.c_str()));
    // A child still between its start and its parent-death signal would
    // outlive the exec: wait for it, and start no other.
    close_spawner_gate();
    std::fflush(stdout);
    std::fflush(stderr);
    // Libraries open some files without close-on-exec; the new image gets none.
    close_descriptors_on_exec();

    std::error_code ec;
    const bool started_from_exists =
        !target.started_from.empty() && std::filesystem::exists(target.started_from, ec);
    const std::filesystem::path program = restart_program(target, self_deleted(), started_from_exists);
    // The new image finds its tree through /proc/self/exe, not argv[0].
    std::vector<std::string> copy = args;
    if (copy.empty()) copy.push_back(target.started_from.empty() ? application_name() : target.started_from.string());
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    ::execv(program.c_str(), argv.data());
    int error = errno;
    // Right after an update the previous version goes back to the same path
    // and starts in place of the one that could not.
    if (run_restart_fallback()) {
        ::execv(program.c_str(), argv.data());
        error = errno;
    }

    // This process goes on, as the single instance it was.
    open_spawner_gate();
    if (bus) call_bus(bus, "RequestName", g_variant_new("(su)", app_id.c_str(), 4u /* DO_NOT_QUEUE */));
    // The running program is named where it is now, which may be a moved tree.
    std::filesystem::path named = program == kSelf ? current_executable() : program;
    if (named.empty()) named = program;
    log_line("couldn't restart " + named.string() + ": " + std::strerror(error));
    return RestartFailure{named, std::strerror(error)};
}

}  // namespace vondrel
