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

namespace vondrel {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 64,
                          std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();

    void submit(std::function<void()> task);

private:
    void worker_loop();
    void reap_finished_locked();

    const std::size_t max_threads_;
    const std::chrono::milliseconds idle_timeout_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::list<std::thread> workers_;
    std::list<std::thread::id> finished_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace vondrel
