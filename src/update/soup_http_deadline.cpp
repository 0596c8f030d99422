/*
 * Runs a watcher thread that sleeps until the connection is reported up or the limit passes, and
 * cancels the request in the second case.
 */
#include "update/soup_http_deadline.hpp"

#include "core/gobject_ptr.hpp"
#include "core/start_thread.hpp"

namespace vondrel::http_detail {

ConnectDeadline::ConnectDeadline(GCancellable* cancellable, std::chrono::seconds limit) {
    if (limit.count() <= 0) return;
    // The thread gets its own reference, so the cancellable stays alive for as long as the watcher
    // may cancel it.
    GObjectPtr<GCancellable> held(G_CANCELLABLE(g_object_ref(cancellable)));
    auto watcher = start_joinable_thread("the connection clock",
                                         [this, held = std::move(held), limit] { watch(held.get(), limit); });
    if (watcher) {
        watcher_ = std::move(*watcher);
    } else {
        started_ = fail(watcher.error());
    }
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
        // The predicate covers spurious wakes and a connected() that came before this wait began.
        if (wake_.wait_for(lock, limit, [this] { return stopped_; })) return;
        expired_ = true;
    }
    // Called without the mutex: handlers of the cancellation run in this thread and may call
    // expired(), which locks it.
    g_cancellable_cancel(cancellable);
}

}  // namespace vondrel::http_detail
