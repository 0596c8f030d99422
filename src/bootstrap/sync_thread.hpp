#pragma once
// The environment sync on a thread of its own. Joining gives its result; a
// handle dropped without joining leaves the thread running on its own, and
// its result is discarded.
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/paths.hpp"
#include "core/result.hpp"

namespace vondrel {

struct App;

class SyncThread {
public:
    // Fails when no thread can be started.
    static Result<SyncThread> start(App& app, Paths paths);
    // Runs `work` instead of the sync: anything it throws, of any type, ends
    // it abnormally.
    static Result<SyncThread> start(std::function<Status()> work);

    SyncThread(SyncThread&&) noexcept = default;
    SyncThread& operator=(SyncThread&&) = delete;
    ~SyncThread();

    // Waits for the sync. Nothing when it ended abnormally.
    std::optional<Status> join();

private:
    struct Outcome {
        std::optional<Status> result;  // stays empty when the sync blew up
    };
    SyncThread(std::thread thread, std::shared_ptr<Outcome> outcome)
        : thread_(std::move(thread)), outcome_(std::move(outcome)) {}
    std::thread thread_;
    std::shared_ptr<Outcome> outcome_;
};

}  // namespace vondrel
