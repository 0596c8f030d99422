#include "core/child_spawner.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/child.hpp"
#include "core/start_thread.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

namespace {

// How often children without a pidfd (kernels before 5.3) are looked at.
constexpr int kReapCheckMs = 500;

struct Job {
    const std::function<void()>* work;
    bool done = false;
};

// One child the thread waits to reap: by its pidfd, or by looking now and then.
struct Reaped {
    pid_t pid;
    UniqueFd pidfd;
};

// Reaps `pid` when it has ended; true when it is gone (or was not ours).
bool reaped(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    return got != 0;
}

class Spawner {
public:
    const pid_t owner = ::getpid();

    // Starts the thread once; a failed start is retried by the next call.
    Status ensure_started() {
        std::lock_guard lock(mutex_);
        if (started_) return {};
        UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) return fail(sys_error(errno));
        // Detached: the spawner is never destroyed and its thread runs until
        // the process ends. noexcept: a spawner that stopped would leave its
        // callers waiting forever, so a throw in it ends the process.
        if (auto thread = start_thread("the child spawner", [this]() noexcept { loop(); }); !thread) return thread;
        wake_fd_ = std::move(wake);
        started_ = true;
        return {};
    }

    Status run(const std::function<void()>& work) {
        Job job{&work};
        std::unique_lock lock(mutex_);
        if (gate_closed_) return fail(std::string("the application is restarting"));
        queue_.push_back(&job);
        wake_locked();
        done_.wait(lock, [&] { return job.done; });
        return {};
    }

    void reap(pid_t pid) {
        std::lock_guard lock(mutex_);
        try {
            to_reap_.push_back(pid);
        } catch (const std::bad_alloc&) {
            return;  // no memory even for a number: a zombie until we end
        }
        wake_locked();
    }

    void close_gate() {
        std::unique_lock lock(mutex_);
        gate_closed_ = true;
        done_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }

    void open_gate() {
        std::lock_guard lock(mutex_);
        gate_closed_ = false;
    }

private:
    void wake_locked() {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(wake_fd_.get(), &one, sizeof one);
        (void)ignored;  // a full counter wakes the thread all the same
    }

    [[noreturn]] void loop() {
        ::pthread_setname_np(::pthread_self(), kSpawnerThreadName);
        std::vector<Reaped> waiting;
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            int wake_fd;
            {
                std::lock_guard lock(mutex_);
                wake_fd = wake_fd_.get();
            }
            fds.push_back({wake_fd, POLLIN, 0});
            bool looking = false;
            for (const auto& r : waiting) {
                fds.push_back({r.pidfd ? r.pidfd.get() : -1, POLLIN, 0});  // -1: ignored by poll
                looking = looking || !r.pidfd;
            }
            int ready = ::poll(fds.data(), fds.size(), looking ? kReapCheckMs : -1);
            if (ready < 0 && errno != EINTR) {
                // Out of kernel memory for the poll: try again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(kReapCheckMs));
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                ssize_t ignored = ::read(wake_fd, &count, sizeof count);
                (void)ignored;
            }
            run_jobs();
            take_new_children(waiting);
            std::erase_if(waiting, [](const Reaped& r) { return reaped(r.pid); });
        }
    }

    void run_jobs() {
        for (;;) {
            Job* job;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                job = queue_.front();
                busy_ = true;
            }
            (*job->work)();  // outside the lock: it starts a child and waits for exec
            {
                std::lock_guard lock(mutex_);
                queue_.pop_front();
                job->done = true;
                busy_ = false;
            }
            done_.notify_all();
        }
    }

    void take_new_children(std::vector<Reaped>& waiting) {
        std::deque<pid_t> fresh;
        {
            std::lock_guard lock(mutex_);
            fresh.swap(to_reap_);
        }
        for (pid_t pid : fresh) {
            if (reaped(pid)) continue;
            waiting.push_back({pid, UniqueFd(open_pidfd(pid))});
        }
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Job*> queue_;
    std::deque<pid_t> to_reap_;
    UniqueFd wake_fd_;
    bool started_ = false;
    bool busy_ = false;
    bool gate_closed_ = false;
};

// Never destroyed: its thread runs until the process ends, and a static
// destructor must not pull the queue from under it at exit(). A process
// forked from ours (without exec) has no spawner thread: it gets its own.
Spawner& spawner() {
    static std::atomic<Spawner*> instance{nullptr};
    Spawner* current = instance.load();
    if (current && current->owner == ::getpid()) return *current;
    auto* fresh = new Spawner;
    if (instance.compare_exchange_strong(current, fresh)) return *fresh;
    delete fresh;  // another thread was first
    return *current;
}

}  // namespace

Status on_spawner_thread(const std::function<void()>& job) {
    Spawner& s = spawner();
    if (auto started = s.ensure_started(); !started) return started;
    return s.run(job);
}

void reap_on_spawner_thread(pid_t pid) {
    Spawner& s = spawner();
    if (!s.ensure_started()) return;
    s.reap(pid);
}

void close_spawner_gate() { spawner().close_gate(); }

void open_spawner_gate() { spawner().open_gate(); }

}  // namespace vondrel
