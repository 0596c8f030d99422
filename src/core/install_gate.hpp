#pragma once
// The one gate between an update being installed and the paths that end the
// process (closing the window, a restart, SIGTERM/SIGINT): those ask the
// install to stop and wait, bounded, until it has finished or backed out, so
// that no exit cuts an installation in half.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vondrel {

class InstallGate {
public:
    // Marks an install as running; false once the process is ending, and
    // then no install may start.
    bool enter() {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        ++active_;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        idle_.notify_all();
    }
    // True once the process is ending: a running install backs out at its
    // next step and nothing restarts.
    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    // Asks a running install to stop and waits until none runs or `limit`
    // passes; true when none runs.
    bool stop_and_wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        return idle_.wait_for(lock, limit, [this] { return active_ == 0; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int active_ = 0;
    bool stopping_ = false;
};

// The process's gate.
inline InstallGate& install_gate() {
    static InstallGate gate;
    return gate;
}

// How long an exit or restart waits for an install in flight.
inline constexpr std::chrono::milliseconds kInstallExitWait{5000};

}  // namespace vondrel
