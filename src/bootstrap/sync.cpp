#include "bootstrap/sync.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "core/child.hpp"
#include "bootstrap/uv_lines.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/start_thread.hpp"
#include "core/sys_error.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kFailureLines = 12;

// After uv has exited, its output is read on for this long: what it wrote
// last is still in the pipe, but a process it left behind may hold the pipe
// open for as long as that process lives.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);
// How often, while uv runs, the read looks whether it has exited.
constexpr auto kExitCheck = std::chrono::milliseconds(200);

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads uv's standard error to its end, so that uv never blocks on a full
// pipe, or until kDrainAfterExit after uv (`pid`, still unreaped) exited,
// whichever comes first: processes that uv left behind holding the pipe are
// left alone. Each line: its rule under the Startup lock, then into the log.
// Memory stays bounded: a line keeps at most LineSplitter::kMaxLine bytes and
// the log the newest SetupLog::kMaxBytes (always the last 12 lines).
void read_output(App& app, int fd, pid_t pid, SetupLog& log) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto take_lines = [&] {
        for (auto& raw : lines) {
            // Bytes that are not UTF-8 become U+FFFD; the line is kept.
            std::string line = utf8_lossy(raw);
            app.startup.with([&](Progress& p) { apply_uv_line(p, line); });
            log.append(std::move(line));
        }
        lines.clear();
    };
    std::optional<Clock::time_point> drain_until;
    Clock::time_point next_check = Clock::now() + kExitCheck;
    char buffer[kReadBuffer];
    for (;;) {
        const auto check_in = drain_until ? remaining_ms(*drain_until) : remaining_ms(next_check);
        pollfd ready{fd, POLLIN, 0};
        int rc = ::poll(&ready, 1, check_in);
        if (rc < 0 && errno == EINTR) continue;
        if (!drain_until && Clock::now() >= next_check) {
            if (ended_unreaped(pid)) drain_until = Clock::now() + kDrainAfterExit;
            next_check = Clock::now() + kExitCheck;
        }
        if (rc == 0) {
            if (drain_until && Clock::now() >= *drain_until) break;
            continue;
        }
        // Readable, at its end, or a poll that failed: the read tells which
        // (a failed poll falls back to a plain blocking read).
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of output, or a read error that ends it
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), lines);
        take_lines();
        if (drain_until && Clock::now() >= *drain_until) break;
    }
    splitter.finish(lines);
    take_lines();
}

}  // namespace

SyncWatcher::SyncWatcher(App& app, CounterSource counters, std::chrono::milliseconds interval) {
    auto thread = start_joinable_thread("the download watcher",
                                        [&app, flag = flag_, counters = std::move(counters), interval]() mutable {
                                            watch_received(app, std::move(flag), std::move(counters), interval);
                                        });
    if (thread) {
        thread_ = std::move(*thread);
    } else {
        // No thread: the sync goes on without byte counts.
        std::fprintf(stderr, "vondrel: %s\n", thread.error().c_str());
    }
}

void SyncWatcher::stop() {
    flag_->raise();
    if (thread_.joinable()) thread_.join();
}

SpawnOptions uv_command(const Paths& paths) {
    SpawnOptions o;
    o.program = paths.uv();
    o.args = {"sync", "--frozen", "--no-dev", "--compile-bytecode", "--project",
              paths.app_dir.string()};
    o.env = {
        {"UV_PROJECT_ENVIRONMENT", paths.env_dir().string()},
        {"UV_PYTHON_INSTALL_DIR", paths.python_installs().string()},
        {"UV_CACHE_DIR", paths.uv_cache().string()},
        {"UV_PYTHON_PREFERENCE", "only-managed"},
        {"UV_NO_PROGRESS", "1"},
    };
    o.in = Stdio::null();
    o.out = Stdio::null();
    o.err = Stdio::pipe();
    return o;
}

Status sync_with_gpu_pref(App& app, const Paths& paths) { return sync_environment(app, paths); }

Status sync_environment(App& app, const Paths& paths, CounterSource counters) {
    SpawnOptions command = uv_command(paths);
    app.startup.with([](Progress& p) {
        p.received = 0;
        p.gpu = false;
    });
    auto uv = spawn(command);
    if (!uv) return fail("Couldn't run " + command.program.string() + ": " + uv.error());

    // Joined below, right after uv has ended, or on the way out of an
    // exception: it never outlives this call.
    SyncWatcher watcher(app, std::move(counters));

    SetupLog log;
    read_output(app, uv->stderr_pipe().get(), uv->pid(), log);
    uv->stderr_pipe().reset();
    (void)write_file(paths.setup_log(), log.text());  // errors ignored

    auto status = uv->wait();
    watcher.stop();

    if (!status) return fail(status.error());
    if (status->success()) return {};
    std::string failed = tr(app, "Setting up the audio engine failed:") + "\n\n";
    // Killed (the kernel's out-of-memory killer, a user): its last words are
    // no cause, the signal is.
    if (!status->exited) {
        failed += tr_with(app, "uv was stopped by signal {signal} (for example when memory ran out).",
                          {{"signal", std::to_string(status->code)}}) +
                  "\n\n";
    }
    return fail(failed + log.tail(kFailureLines));
}

}  // namespace vondrel
