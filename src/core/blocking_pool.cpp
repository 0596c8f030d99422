#include "core/blocking_pool.hpp"

#include <algorithm>

#include "core/thread_top.hpp"

namespace vondrel {

namespace {

// Tasks answer their callers themselves; one that throws anyway must not take
// the process down with it, so the worker reports it and goes on.
void run_task(const std::function<void()>& task) {
    run_at_thread_top("a background task", task);
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout, ThreadStarter start_thread)
    : max_threads_(std::max<std::size_t>(1, max_threads)),
      idle_timeout_(idle_timeout),
      start_thread_(std::move(start_thread)) {}

BlockingPool::~BlockingPool() {
    std::list<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto& t : workers) {
        if (t.joinable()) t.join();
    }
}

Status BlockingPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (stopping_) return {};
    reap_finished_locked();
    // The worker first: when it cannot start, the caller hears of it before
    // the task is queued.
    if (idle_ == 0 && workers_.size() < max_threads_) {
        auto loop = [this] { worker_loop(); };
        auto worker = start_thread_ ? start_joinable_thread("a background worker", loop, start_thread_)
                                    : start_joinable_thread("a background worker", loop);
        if (!worker) return fail(worker.error());
        workers_.push_back(std::move(*worker));
    }
    queue_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_one();
    return {};
}

// Joins workers that ended on their idle timeout. Their ids were recorded
// just before they returned, so the join is short.
void BlockingPool::reap_finished_locked() {
    for (auto id : finished_) {
        auto it = std::find_if(workers_.begin(), workers_.end(),
                               [&](const std::thread& t) { return t.get_id() == id; });
        if (it != workers_.end()) {
            it->join();
            workers_.erase(it);
        }
    }
    finished_.clear();
}

void BlockingPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool woke = wake_.wait_for(lock, idle_timeout_, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        if (!woke) {
            finished_.push_back(std::this_thread::get_id());
            return;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run_task(task);
        lock.lock();
    }
}

}  // namespace vondrel
