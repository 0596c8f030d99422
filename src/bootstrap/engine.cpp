/*
 * Starts the audio engine as a child process and finds out when it serves requests. free_port
 * picks a port, spawn_server launches the engine on the port it is given, and wait_until_ready
 * repeats a single HTTP exchange, each on a fresh socket, until one succeeds, the engine is
 * reported ended or the deadline passes. The way a try failed decides the pause before the next
 * one. check_engine_listens answers what the probe leaves open: whether the listener belongs to
 * the engine's process.
 */
#include "bootstrap/engine.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app.hpp"
#include "core/pause.hpp"
#include "core/port_owner.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

constexpr char kProbe[] = "GET /api/projects HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
// sizeof counts the terminating null, which must not go out with the request, hence the 1 taken
// off here and in the send loop.
static_assert(sizeof kProbe - 1 == 47);
constexpr char kReady[] = "HTTP/1.1 200";
constexpr auto kReadTimeout = std::chrono::seconds(5);
constexpr auto kPause = std::chrono::milliseconds(250);
constexpr auto kListenCheck = std::chrono::milliseconds(10);

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

Result<std::uint16_t> free_port() {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return fail(sys_error(errno));
    // Port 0 lets the kernel choose a free port; getsockname then reads the choice back into addr.
    sockaddr_in addr = loopback(0);
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return fail(sys_error(errno));
    }
    socklen_t len = sizeof addr;
    if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return fail(sys_error(errno));
    }
    return ntohs(addr.sin_port);
}

std::string engine_path(const std::filesystem::path& bin_dir, const char* shell_path) {
    const std::string first = bin_dir.string();
    if (!shell_path) return first;
    // Re-joining cannot represent an entry that holds the separator.
    if (first.find(':') != std::string::npos) return {};
    // The shipped tools come first and so win over programs of the same name: "/opt/bin" and
    // "/usr/bin:/bin" give "/opt/bin:/usr/bin:/bin".
    return first + ":" + shell_path;
}

EnvVars engine_env(const Paths& paths, const std::filesystem::path& songs_dir,
                   const std::filesystem::path& translations) {
    return {
        {"VONDREL_SONGS_DIR", songs_dir.string()},
        {"VONDREL_CACHE_DIR", paths.engine_cache().string()},
        {"VONDREL_TRANSLATIONS_DIR", translations.string()},
        {"PATH", engine_path(paths.bin_dir, std::getenv("PATH"))},
        {"PYTHONUNBUFFERED", "1"},
        {"PYTHONDONTWRITEBYTECODE", "1"},
    };
}

Result<Child> spawn_server(App& app, const Paths& paths, const std::filesystem::path& songs_dir,
                           std::uint16_t port) {
    const auto program = paths.python();
    const auto log_path = paths.server_log();

    // O_TRUNC empties the log, so it holds the output of the latest launch only.
    UniqueFd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!log) return fail(sys_error(errno));

    SpawnOptions o;
    o.program = program;
    const std::string script = paths.engine_script().string();
    o.args = {script, "--no-browser", "--log-level", "info", "--port", std::to_string(port), "--exit-with-stdin"};
    o.cwd = paths.app_dir;
    o.env = engine_env(paths, songs_dir, translations_dir(app));
    o.in = Stdio::pipe();

    // Both streams share one open file, and so one offset.
    UniqueFd out(::fcntl(log.get(), F_DUPFD_CLOEXEC, 3));
    // The 3 above is the lowest number the duplicate may get, which keeps it clear of standard
    // input, output and error.
    if (!out) return fail(sys_error(errno));
    o.out = Stdio::from_fd(out.get());
    o.err = Stdio::from_fd(log.get());

    auto child = spawn(o);
    if (!child) return fail("Couldn't start " + program.string() + ": " + child.error());
    return child;
}

namespace {

enum class Attempt { Ready, Refused, NotReady };

Attempt attempt(std::uint16_t port) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return Attempt::NotReady;
    sockaddr_in addr = loopback(port);
    int rc;
    do {
        rc = ::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    // A refusal is told apart from other failures because it earns the shorter pause, which can
    // end as soon as a listener shows up.
    if (rc != 0) return errno == ECONNREFUSED ? Attempt::Refused : Attempt::NotReady;

    timeval timeout{};
    // Without a limit, a peer that accepts and then stays silent would block the wait for good. A
    // timed-out recv does not report EINTR, so its loop ends and the try counts as not ready.
    timeout.tv_sec = kReadTimeout.count();
    (void)::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // A failed write shows in the read below.
    std::size_t sent = 0;
    while (sent < sizeof kProbe - 1) {
        // send may take only part of the request: after 20 of the 47 bytes, the next call starts
        // at offset 20 with 27 left. MSG_NOSIGNAL makes a closed connection an error here instead
        // of a SIGPIPE that could end the program.
        ssize_t n = ::send(sock.get(), kProbe + sent, sizeof kProbe - 1 - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }

    char answer[16] = {};
    ssize_t got;
    do {
        got = ::recv(sock.get(), answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    // Twelve bytes are compared. The buffer starts zeroed, so a first read shorter than that
    // cannot match.
    bool ready = got > 0 && std::memcmp(answer, kReady, sizeof kReady - 1) == 0;
    return ready ? Attempt::Ready : Attempt::NotReady;
}

void pause_after(Attempt failed, std::uint16_t port) {
    const SleepFor sleep = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); };
    if (failed == Attempt::Refused) {
        pause_after_refusal([port] { return loopback_port_listened(port); }, sleep);
    } else {
        sleep(kPause);
    }
}

}  // namespace

// The first 10 ms come off the polling time, leaving 240 ms, so both parts together stay within
// kPause.
void pause_after_refusal(const std::function<bool()>& listened, const SleepFor& sleep) {
    // At least one step, whatever the tables say: a listener that 127.0.0.1
    // does not reach would otherwise make the probe spin.
    sleep(kListenCheck);
    (void)pause_until(listened, kPause - kListenCheck, kListenCheck, sleep);
}

bool probe_once(std::uint16_t port) { return attempt(port) == Attempt::Ready; }

Status wait_until_ready(App& app, std::uint16_t port, const EngineEnded& ended,
                        std::chrono::seconds deadline) {
    const auto start = std::chrono::steady_clock::now();
    // Calling an empty std::function throws, so a wait without a watcher answers "still running"
    // instead.
    auto gone = [&]() -> std::optional<ExitStatus> { return ended ? ended() : std::nullopt; };
    for (;;) {
        Attempt tried = attempt(port);
        if (tried == Attempt::Ready) return {};
        // Asked after the attempt: an engine that answered and then died
        // still counts as ready, its watch takes over from here.
        if (auto how = gone()) return fail(ended_before_ready(app, *how));
        pause_after(tried, port);
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        // Elapsed time is cut to whole seconds, so 29.9 s against a 30 s deadline allows another
        // try. The test follows the attempt and its pause: even a zero deadline gets one probe,
        // and a slow read can carry the wait past the deadline.
        if (elapsed >= deadline) break;
    }
    return fail(tr(app, "The audio engine didn't start in time."));
}

Status wait_until_ready(App& app, std::uint16_t port, std::chrono::seconds deadline) {
    return wait_until_ready(app, port, EngineEnded(), deadline);
}

std::string ended_before_ready(App& app, const ExitStatus& how) {
    // code has two meanings: the exit status when exited is true, otherwise the signal number.
    if (how.exited) {
        return tr_with(app, "The audio engine ended before it was ready: it exited with status {code}.",
                       {{"code", std::to_string(how.code)}});
    }
    return tr_with(app, "The audio engine ended before it was ready: it was stopped by signal {signal}.",
                   {{"signal", std::to_string(how.code)}});
}

Status check_engine_listens(App& app, pid_t engine, std::uint16_t port) {
    const std::string number = std::to_string(port);
    auto held = port_held_only_by(engine, port);
    // The outer result says whether the lookup worked, the inner bool what it found; either
    // failure refuses the port, with its own message.
    if (!held) {
        return fail(tr_with(app, "Couldn't check which program listens on port {port}: {error}",
                            {{"port", number}, {"error", held.error()}}));
    }
    if (!*held) {
        return fail(tr_with(app,
                            "Another program is listening on port {port}; the audio engine could not be reached "
                            "safely.",
                            {{"port", number}}));
    }
    return {};
}

}  // namespace vondrel
