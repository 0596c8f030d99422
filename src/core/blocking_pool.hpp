#pragma once
// A pool of threads for work that blocks (dialogs, network, disk). A task
// never waits for a busy worker: when none is idle a new one starts, up to a
// generous cap; idle workers end after a while. The owner's destructor stops
// and joins every worker.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "core/result.hpp"
#include "core/start_thread.hpp"

namespace vondrel {

class BlockingPool {
public:
    // Creates one worker thread running `body`; throws std::system_error when
    // it cannot (as the std::thread constructor does). Tests pass one that
    // fails; workers start through start_joinable_thread either way.
    using ThreadStarter = ThreadLauncher;

    explicit BlockingPool(std::size_t max_threads = 64,
                          std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                          ThreadStarter start_thread = {});
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();

    // Queues `task` for a worker. When it needs a new worker and none can be
    // started, fails with start_thread's text and the task is not queued: a
    // caller told that its task failed never sees it run later.
    Status submit(std::function<void()> task);

private:
    void worker_loop();
    void reap_finished_locked();

    const std::size_t max_threads_;
    const std::chrono::milliseconds idle_timeout_;
    const ThreadStarter start_thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::list<std::thread> workers_;
    std::list<std::thread::id> finished_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace vondrel
