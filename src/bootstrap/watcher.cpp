/*
 * Publishes the largest gain of a single network interface since the watch began as the progress
 * record's `received`. watch_received reads the counter source once for a baseline, then again
 * after each interval, and matches the two readings by interface name. StopFlag's timed wait is
 * both the delay between readings and the signal to leave the loop.
 */
#include "bootstrap/watcher.hpp"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "core/files.hpp"
#include "core/text.hpp"

namespace vondrel {

std::vector<NetCounter> sysfs_counters() {
    std::vector<NetCounter> out;
    std::error_code ec;
    std::filesystem::directory_iterator it("/sys/class/net", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto text = read_file(it->path() / "statistics" / "rx_bytes");
        if (!text) continue;
        std::string_view digits = trim(*text);
        std::uint64_t value = 0;
        auto [ptr, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole trimmed text has to be a number: "12x" parses as 12 but stops early, so that
        // interface is skipped.
        if (err != std::errc() || ptr != digits.data() + digits.size()) continue;
        out.push_back({it->path().filename().string(), value});
    }
    return out;
}

void StopFlag::raise() {
    {
        // Storing under the mutex keeps the change from falling between a waiter's check and its
        // sleep, where the notification would be lost and the waiter would sleep out its span.
        std::lock_guard lock(mutex_);
        raised_.store(true);
    }
    changed_.notify_all();
}

bool StopFlag::wait_for(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, span, [&] { return raised_.load(); });
}

bool is_loopback(std::string_view raw_name) {
    std::string name = utf8_lossy(raw_name);
    return name == "lo" || name.starts_with("lo0") || name.find("Loopback") != std::string::npos;
}

Baseline make_baseline(const std::vector<NetCounter>& counters) {
    Baseline out;
    for (const auto& c : counters) out.emplace(c.name, c.rx_bytes);
    return out;
}

std::uint64_t received_since(const Baseline& baseline, const std::vector<NetCounter>& now) {
    std::uint64_t largest = 0;
    for (const auto& c : now) {
        if (is_loopback(c.name)) continue;
        auto it = baseline.find(c.name);
        if (it == baseline.end()) continue;
        // The subtraction is unsigned: a counter that fell from 1000 to 400 would wrap to nearly
        // 2^64 and win the maximum.
        std::uint64_t gained = c.rx_bytes >= it->second ? c.rx_bytes - it->second : 0;
        if (gained > largest) largest = gained;
    }
    return largest;
}

void watch_received(App& app, std::shared_ptr<StopFlag> stop, CounterSource source,
                    std::chrono::milliseconds interval) {
    const Baseline baseline = make_baseline(source());
    while (!stop->wait_for(interval)) {
        std::uint64_t value = received_since(baseline, source());
        app.startup.with([&](Progress& p) { p.received = value; });
    }
}

}  // namespace vondrel
