#pragma once
// The download-bytes watcher: while uv syncs, the largest increase of any
// non-loopback interface's received-bytes counter since the sync began is
// kept in the progress record's `received`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel {

struct App;

// One network interface and its cumulative received-bytes counter.
struct NetCounter {
    std::string name;
    std::uint64_t rx_bytes = 0;
};

// Where the counters come from; tests hand in their own.
using CounterSource = std::function<std::vector<NetCounter>()>;

// The machine's counters: /sys/class/net/<name>/statistics/rx_bytes.
// Interfaces whose counter cannot be read are left out.
std::vector<NetCounter> sysfs_counters();

// A flag raised once by its owner and waited on by the watcher. Raising it
// wakes a waiting watcher at once.
class StopFlag {
public:
    void raise();
    bool raised() const { return raised_.load(); }
    // Waits up to `span`; true when the flag is (or becomes) raised.
    bool wait_for(std::chrono::milliseconds span);

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

// lo, names beginning with lo0, and names containing Loopback. Invalid
// UTF-8 in the name is replaced before the test.
bool is_loopback(std::string_view name);

// Interface name → counter, taken once when the watcher starts (loopback
// interfaces included; they are filtered when measuring).
using Baseline = std::map<std::string, std::uint64_t>;
Baseline make_baseline(const std::vector<NetCounter>& counters);

// The largest increase over the baseline of a single non-loopback interface
// present in the baseline; 0 for a counter now below its baseline.
std::uint64_t received_since(const Baseline& baseline, const std::vector<NetCounter>& now);

// The thread body: takes the baseline, then every `interval` until `stop`
// is raised stores received_since in the progress record.
void watch_received(App& app, std::shared_ptr<StopFlag> stop,
                    CounterSource source = sysfs_counters,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(500));

}  // namespace vondrel
