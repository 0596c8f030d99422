#pragma once
// Notices the audio engine ending on its own after the editor is shown, and
// takes the main window back to the setup page's failure view. An engine
// that the shell itself stopped (exit, restart, a switch) was taken out of
// Server first and is left alone.
#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <future>
#include <string>

#include "core/unique_fd.hpp"

namespace vondrel {

struct App;

// A wait on one child process's end that does not reap it (whoever holds its
// Child handle still does).
class EngineExit {
public:
    // `pid` must be our child and not yet reaped (its Child handle is alive),
    // so that the id cannot name another process.
    static EngineExit open(pid_t pid);

    using PollFn = int (*)(pollfd* fds, nfds_t count, int timeout_ms);

    pid_t pid() const { return pid_; }
    // Blocks until the process has ended. `poll` stands in for the system's
    // in tests: an error of the poll itself is not taken for the end.
    void wait(PollFn poll = ::poll) const;
    // Whether the process has ended, without waiting and without reaping it.
    bool ended() const;

private:
    pid_t pid_ = -1;
    UniqueFd pidfd_;  // none on kernels without pidfd_open: waitid then
};

// Waits for `exit` on a thread of its own that ends with the engine. When the
// engine ended while Server still held it, calls `engine_stopped`. The future
// answers whether the failure was shown.
std::shared_future<bool> watch_engine(App& app, EngineExit exit, std::filesystem::path server_log);

// The engine `pid` ended on its own: when Server still holds it, takes it
// out, stores the failure (with the log's last lines) in the progress record
// and navigates the main window to the setup page, which shows it. False,
// and nothing done, when Server no longer holds that engine.
bool engine_stopped(App& app, pid_t pid, const std::filesystem::path& server_log);

// The last `n` lines of a file (read from its last 64 KiB), decoded as
// UTF-8 with invalid bytes replaced; empty when it cannot be read.
std::string last_lines(const std::filesystem::path& file, std::size_t n);

}  // namespace vondrel
