#pragma once
// A clock that cancels a request which has not connected in time.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/result.hpp"

namespace vondrel::http_detail {

// Starts on construction; cancels `cancellable` when connected() has not been
// called within `limit` (a zero limit never cancels). Its watcher thread
// ends when the clock stops or runs out, and is joined on destruction. When
// the thread cannot start, started() says why and nothing is cancelled.
class ConnectDeadline {
public:
    ConnectDeadline(GCancellable* cancellable, std::chrono::seconds limit);
    ~ConnectDeadline();
    ConnectDeadline(const ConnectDeadline&) = delete;
    ConnectDeadline& operator=(const ConnectDeadline&) = delete;

    // Stops the clock: the connection is up and the request went out.
    void connected();
    // True when the clock ran out and cancelled the request.
    bool expired() const;
    // Whether the clock runs (or needed no thread).
    const Status& started() const { return started_; }

private:
    void watch(GCancellable* cancellable, std::chrono::seconds limit);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool expired_ = false;
    Status started_;
    std::thread watcher_;
};

}  // namespace vondrel::http_detail
