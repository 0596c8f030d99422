#include "update/soup_http_deadline.hpp"

namespace vondrel::http_detail {

ConnectDeadline::ConnectDeadline(GCancellable* cancellable, std::chrono::seconds limit) {
    if (limit.count() <= 0) return;
    g_object_ref(cancellable);
    watcher_ = std::thread([this, cancellable, limit] {
        watch(cancellable, limit);
        g_object_unref(cancellable);
    });
}

ConnectDeadline::~ConnectDeadline() {
    connected();
    if (watcher_.joinable()) watcher_.join();
}

void ConnectDeadline::connected() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

bool ConnectDeadline::expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
}

void ConnectDeadline::watch(GCancellable* cancellable, std::chrono::seconds limit) {
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, limit, [this] { return stopped_; })) return;
        expired_ = true;
    }
    g_cancellable_cancel(cancellable);
}

}  // namespace vondrel::http_detail
