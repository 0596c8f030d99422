#include "shell/web_sandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/sys_error.hpp"
#include "core/thread_top.hpp"
#include "core/user_namespaces.hpp"

namespace vondrel {

namespace {

constexpr const char* kOffVariable = "VONDREL_NO_SANDBOX";

// Whether the user turned the sandbox off: set to anything but "" or "0".
bool turned_off() {
    const char* value = g_getenv(kOffVariable);
    return value && *value && std::string_view(value) != "0";
}

Status executable(const std::string& path) {
    if (::access(path.c_str(), X_OK) != 0) return fail(path + ": " + sys_error(errno));
    return {};
}

bool setuid_root(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISUID);
}

// The tools this launch's probe looks at. Test builds let the environment
// name another bwrap, so that a test can take it away.
SandboxTools tools_for_this_launch() {
    SandboxTools tools;
#ifdef VONDREL_SANDBOX_TEST_SEAM
    if (const char* bwrap = g_getenv("VONDREL_TEST_BWRAP")) tools.bwrap = bwrap;
#endif
    return tools;
}

}  // namespace

Status probe_web_sandbox(const SandboxTools& tools) {
    if (auto s = executable(tools.bwrap); !s) return s;
    if (auto s = executable(tools.dbus_proxy); !s) return s;
    // A set-user-ID bwrap makes its namespaces with its own privileges.
    if (setuid_root(tools.bwrap)) return {};
    return try_user_namespaces();
}

SandboxProbe::~SandboxProbe() {
    if (thread_.joinable()) thread_.join();
}

void SandboxProbe::start() {
    if (turned_off()) {
        result_ = fail(std::string(kOffVariable) + " is set");
        return;
    }
    thread_ = std::thread([this, tools = tools_for_this_launch()] {
        if (!run_at_thread_top("the sandbox probe", [&] { result_ = probe_web_sandbox(tools); })) {
            result_ = fail("the sandbox probe failed");
        }
    });
}

Status SandboxProbe::verdict() {
    if (thread_.joinable()) thread_.join();
    return result_;
}

void enable_web_sandbox(WebKitWebContext* context, SandboxProbe& probe) {
    Status usable = probe.verdict();
    if (!usable) {
        std::fprintf(stderr, "vondrel: web content runs without WebKit's sandbox: %s\n", usable.error().c_str());
        std::fflush(stderr);
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace vondrel
