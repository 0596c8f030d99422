#include "bootstrap/engine_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bootstrap/window_recovery.hpp"
#include "core/start_thread.hpp"
#include "core/text.hpp"
#include "core/thread_top.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

constexpr std::size_t kLogLines = 12;
constexpr off_t kLogTailBytes = 64 * 1024;
// The pause before polling again after the poll itself failed.
constexpr auto kPollRetry = std::chrono::milliseconds(100);

std::string stopped_message(App& app, const std::filesystem::path& server_log) {
    std::string message = tr(app, "The audio engine stopped unexpectedly.");
    std::string lines = last_lines(server_log, kLogLines);
    if (!lines.empty()) message += "\n\n" + lines;
    message += "\n\n" + tr_with(app, "Details are in {path}", {{"path", server_log.string()}});
    return message;
}

}  // namespace

EngineExit EngineExit::open(pid_t pid) {
    EngineExit exit;
    exit.pid_ = pid;
    exit.pidfd_.reset(open_pidfd(pid));
    return exit;
}

bool EngineExit::ended() const {
    siginfo_t info{};
    int rc;
    do {
        rc = pidfd_ ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG | WNOWAIT) : -1;
        // Kernels before 5.4 know pidfds but not P_PIDFD.
        if (rc != 0 && (!pidfd_ || errno == EINVAL)) {
            rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        }
    } while (rc != 0 && errno == EINTR);
    // ECHILD: the handle's owner reaped it already, so it has ended too.
    if (rc != 0) return errno == ECHILD;
    return info.si_pid != 0;
}

void EngineExit::wait(PollFn poll) const {
    if (pidfd_) {
        pollfd fd{pidfd_.get(), POLLIN, 0};
        for (;;) {
            int rc = poll(&fd, 1, -1);
            if (rc > 0) return;
            if (rc < 0 && errno == EINTR) continue;
            // The poll failed (ENOMEM, …): that says nothing of the engine.
            if (ended()) return;
            std::this_thread::sleep_for(kPollRetry);
        }
    }
    // Without a pidfd: wait without reaping. ECHILD means the handle's owner
    // reaped it already, so it has ended too.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

std::shared_future<bool> watch_engine(App& app, EngineExit exit, std::filesystem::path server_log) {
    std::promise<bool> shown;
    std::shared_future<bool> answer = shown.get_future().share();
    // Detached: it holds the application handle, which lives as long as the
    // process, and ends when the engine does, whoever ends it.
    auto started = start_thread("the engine watch", [&app, exit = std::move(exit), server_log = std::move(server_log),
                                                     shown = std::move(shown)]() mutable {
        // A throw still answers: nothing was shown.
        bool answer = false;
        run_at_thread_top("the engine watch", [&] {
            exit.wait();
            answer = engine_stopped(app, exit.pid(), server_log);
        });
        shown.set_value(answer);
    });
    if (!started) {
        // No thread: the engine goes unwatched, as it did before this watch.
        std::fprintf(stderr, "vondrel: %s\n", started.error().c_str());
        std::promise<bool> none;
        none.set_value(false);
        return none.get_future().share();
    }
    return answer;
}

bool engine_stopped(App& app, pid_t pid, const std::filesystem::path& server_log) {
    auto ended = app.server.take_if(pid);
    if (!ended) return false;
    ended.reset();  // reaped in the background

    // Its log may tell of time-outs and refused connections of its own; they
    // say nothing about the downloads, so only local causes get a hint.
    show_failure_view(app, stopped_message(app, server_log));
    return true;
}

std::string last_lines(const std::filesystem::path& file, std::size_t n) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) return {};
    off_t from = end > kLogTailBytes ? end - kLogTailBytes : 0;
    std::string bytes(static_cast<std::size_t>(end - from), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, from + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    // A cut first line is no line: start after the first line feed.
    if (from > 0) {
        auto first = bytes.find('\n');
        bytes.erase(0, first == std::string::npos ? bytes.size() : first + 1);
    }
    std::vector<std::string_view> lines;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        auto at = rest.find('\n');
        std::string_view line = rest.substr(0, at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    }
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    std::string out;
    for (std::size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
        if (!out.empty()) out += '\n';
        out += lines[i];
    }
    return utf8_lossy(out);
}

}  // namespace vondrel
