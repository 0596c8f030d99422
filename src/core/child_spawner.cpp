#include "core/child_spawner.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vondrel {

namespace {

struct Job {
    const std::function<void()>* work;
    bool done = false;
};

class Spawner {
public:
    const pid_t owner = ::getpid();

    // Starts the thread once; a failed start is retried by the next call.
    Status ensure_started() {
        std::lock_guard lock(mutex_);
        if (started_) return {};
        try {
            std::thread(&Spawner::loop, this).detach();
        } catch (const std::system_error& e) {
            return fail(e.code().message());
        }
        started_ = true;
        return {};
    }

    void run(const std::function<void()>& work) {
        Job job{&work};
        std::unique_lock lock(mutex_);
        queue_.push_back(&job);
        wake_.notify_all();
        done_.wait(lock, [&] { return job.done; });
    }

private:
    [[noreturn]] void loop() {
        ::pthread_setname_np(::pthread_self(), kSpawnerThreadName);
        for (;;) {
            Job* job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                job = queue_.front();
                queue_.pop_front();
            }
            (*job->work)();  // outside the lock: it starts a child and waits for exec
            {
                std::lock_guard lock(mutex_);
                job->done = true;
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job*> queue_;
    bool started_ = false;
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
    s.run(job);
    return {};
}

}  // namespace vondrel
