#include "shell/web_sandbox.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "core/child.hpp"
#include "core/sys_error.hpp"
#include "core/text.hpp"
#include "core/start_thread.hpp"
#include "core/user_namespaces.hpp"
#include "shell/application_name.hpp"

namespace vondrel {

namespace {

// Whether the user turned the sandbox off: set to anything but "" or "0".
bool turned_off(const std::string& variable) {
    const char* value = variable.empty() ? nullptr : g_getenv(variable.c_str());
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

// How long a trial run of bwrap may take before it counts as failed: it
// only makes its namespaces and runs `true`.
constexpr auto kTrialLimit = std::chrono::seconds(5);

// Reads what the child writes on `fd` until it closes it or `deadline`
// passes; false when the deadline passed first (or poll failed).
bool read_until_closed(int fd, std::chrono::steady_clock::time_point deadline, std::string& out) {
    char buffer[512];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;  // the deadline, or poll itself failed
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        if (out.size() < 4096) out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Runs bwrap as WebKit will (namespaces of its own, the system read-only, a
// new /proc and /dev) around `true`. A bwrap that is there but cannot make
// its sandbox (a container whose /proc it may not mount, a policy that
// refuses it) fails here; WebKit would end the program instead.
Status try_bwrap(const std::string& bwrap) {
    SpawnOptions options;
    options.program = bwrap;
    options.args = {"--ro-bind",         "/",  "/",   "--proc", "/proc", "--dev", "/dev", "--unshare-all",
                    "--die-with-parent", "--", "true"};
    options.in = Stdio::null();
    options.out = Stdio::null();
    options.err = Stdio::pipe();
    auto child = spawn(options);
    if (!child) return fail(bwrap + ": " + child.error());
    std::string said;
    const bool closed =
        read_until_closed(child->stderr_pipe().get(), std::chrono::steady_clock::now() + kTrialLimit, said);
    if (!closed) child->kill();
    auto ended = child->wait();
    if (!ended) return fail(bwrap + ": " + ended.error());
    if (!closed) return fail(bwrap + " did not finish a trial run");
    if (ended->success()) return {};
    std::string reason(trim(said));
    if (auto line = reason.find('\n'); line != std::string::npos) reason.resize(line);
    if (reason.empty()) {
        reason = ended->exited ? "exit status " + std::to_string(ended->code) : "signal " + std::to_string(ended->code);
    }
    return fail(bwrap + " cannot make the sandbox: " + reason);
}

// The tools this launch's probe looks at. Test builds let the environment
// name another bwrap, so that a test can take it away.
SandboxTools tools_for_this_launch([[maybe_unused]] const std::string& test_bwrap) {
    SandboxTools tools;
#ifdef VONDREL_SANDBOX_TEST_SEAM
    if (const char* bwrap = test_bwrap.empty() ? nullptr : g_getenv(test_bwrap.c_str())) tools.bwrap = bwrap;
#endif
    return tools;
}

}  // namespace

Status probe_web_sandbox(const SandboxTools& tools) {
    if (auto s = executable(tools.bwrap); !s) return s;
    if (auto s = executable(tools.dbus_proxy); !s) return s;
    // A set-user-ID bwrap makes its namespaces with its own privileges.
    if (!setuid_root(tools.bwrap)) {
        if (auto s = try_user_namespaces(); !s) return s;
    }
    return try_bwrap(tools.bwrap);
}

SandboxProbe::~SandboxProbe() {
    if (thread_.joinable()) thread_.join();
}

void SandboxProbe::start(const std::string& off, const std::string& test_bwrap) {
    if (turned_off(off)) {
        result_ = fail(off + " is set");
        return;
    }
    // A probe that throws leaves this answer.
    result_ = fail("the sandbox probe failed");
    const SandboxTools tools = tools_for_this_launch(test_bwrap);
    auto thread = start_joinable_thread("the sandbox probe", [this, tools] { result_ = probe_web_sandbox(tools); });
    if (thread) {
        thread_ = std::move(*thread);
    } else {
        // No thread: the probe runs here, and GTK starts after it.
        result_ = probe_web_sandbox(tools);
    }
}

Status SandboxProbe::verdict() {
    if (thread_.joinable()) thread_.join();
    return result_;
}

void enable_web_sandbox(WebKitWebContext* context, SandboxProbe& probe) {
    Status usable = probe.verdict();
    if (!usable) {
        log_line("web content runs without WebKit's sandbox: " + usable.error());
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace vondrel
