#pragma once
// Brings the engine's Python environment up to date by running uv against
// the project in app_dir, drawing its output into the progress record.
#include <chrono>
#include <memory>
#include <thread>

#include "app/paths.hpp"
#include "bootstrap/watcher.hpp"
#include "core/child.hpp"
#include "core/result.hpp"

namespace vondrel {

struct App;

// The sync as the start-up sequence runs it. The build is the same whatever
// the graphics-card preference says.
Status sync_with_gpu_pref(App& app, const Paths& paths);

// Runs `bin_dir/uv sync …`, applies its lines to the progress record, writes
// logs/setup.log and judges the result by uv's exit status. `counters` feeds
// the download watcher.
Status sync_environment(App& app, const Paths& paths, CounterSource counters = sysfs_counters);

// The download watcher for the length of one sync. Going, it raises the
// stop flag and joins the thread, also when an exception passes through the
// sync; without a thread the sync goes on without byte counts. Whatever the
// counters throw ends the watch, not the process.
class SyncWatcher {
public:
    SyncWatcher(App& app, CounterSource counters,
                std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    SyncWatcher(const SyncWatcher&) = delete;
    SyncWatcher& operator=(const SyncWatcher&) = delete;
    ~SyncWatcher() { stop(); }

    // Raises the flag and waits for the thread to end.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    std::shared_ptr<StopFlag> flag_ = std::make_shared<StopFlag>();
    std::thread thread_;
};

// The exact uv command line (program, arguments, streams, UV_* variables).
SpawnOptions uv_command(const Paths& paths);

}  // namespace vondrel
