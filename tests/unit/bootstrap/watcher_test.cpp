/*
 * Checks how received bytes are measured: which interface names count as loopback, how a baseline
 * and a later reading become one number, and how watch_received keeps that number in the start-up
 * Progress. The loop tests give it a fake counter source and a shared StopFlag. Each waits for the
 * baseline read before it changes the counters or raises the flag, except the one that raises the
 * flag first. The last test reads the real interfaces from sysfs.
 */
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "bootstrap/watcher.hpp"
#include "support/eventually.hpp"
#include "support/fake_shell.hpp"

using namespace vondrel;
using vondrel::test::eventually;
using namespace std::chrono_literals;

namespace {

// Counters the test moves by hand; counts how often they were read.
struct FakeCounters {
    // Guards both fields below, because the watcher thread reads through source() while the test
    // thread calls set() and read_count().
    std::mutex mutex;
    std::vector<NetCounter> now;
    int reads = 0;

    CounterSource source() {
        // The lambda keeps a plain pointer to this object, so the watcher must be joined before
        // the object goes out of scope. Counting and copying happen under one lock: once
        // read_count() shows a read, that read already has its values and a later set() cannot
        // alter them.
        return [this] {
            std::lock_guard lock(mutex);
            ++reads;
            return now;
        };
    }
    void set(std::vector<NetCounter> counters) {
        std::lock_guard lock(mutex);
        now = std::move(counters);
    }
    int read_count() {
        std::lock_guard lock(mutex);
        return reads;
    }
};

std::uint64_t received(App& app) {
    return app.startup.with([](const Progress& p) { return p.received; });
}

}  // namespace

// The short names match exactly or with an alias suffix, so "lo0:1" counts but "lo1" and "log0"
// don't. "Loopback" counts anywhere in the name, with that capital only.
TEST(Loopback, NamesThatCountAsLoopback) {
    struct Case {
        std::string_view name;
        bool loopback;
    } cases[] = {
        {"lo", true},       {"lo0", true},          {"lo0:1", true},
        {"Loopback", true}, {"myLoopbackIf", true}, {"Loopback Pseudo-Interface 1", true},
        {"eth0", false},    {"wlan0", false},       {"log0", false},
        {"lo1", false},     {"loopback", false},    {"LO", false},
        {"\xff" "Loopback", true}, {"lo\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loopback(c.name), c.loopback) << c.name;
}

TEST(ReceivedSince, LargestSingleInterfaceIncrease) {
    // The first case gives eth0 300'001'000 - 1000 = 300'000'000 and wlan0 100'000'000, and the
    // larger one wins. A counter below its baseline, such as eth0 at 10, must count as 0, since an
    // unsigned subtraction would wrap to a huge number.
    Baseline base = make_baseline({{"lo", 0}, {"eth0", 1000}, {"wlan0", 50}, {"usb0", 900}});
    struct Case {
        const char* name;
        std::vector<NetCounter> now;
        std::uint64_t expected;
    } cases[] = {
        {"largest, not the sum", {{"eth0", 300'001'000}, {"wlan0", 100'000'050}}, 300'000'000},
        {"loopback ignored", {{"lo", 999'999'999}, {"eth0", 1010}}, 10},
        {"reset gives 0", {{"eth0", 10}, {"wlan0", 40}}, 0},
        {"new interface ignored", {{"eth1", 5'000'000}, {"usb0", 901}}, 1},
        {"missing interfaces", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(received_since(base, c.now), c.expected) << c.name;
}

TEST(ReceivedSince, OnlyLoopbackStaysZero) {
    Baseline base = make_baseline({{"lo", 5}, {"lo0", 5}});
    EXPECT_EQ(received_since(base, {{"lo", 5'000'000}, {"lo0", 7'000'000}}), 0u);
}

TEST(WatchReceived, FollowsTheCountersUntilStopped) {
    test::FakeShell shell;
    App app(app_config(), shell);
    FakeCounters counters;
    counters.set({{"lo", 0}, {"eth0", 100}, {"wlan0", 100}});
    auto stop = std::make_shared<StopFlag>();
    std::thread watcher(watch_received, std::ref(app), stop, counters.source(), 1ms);
    EXPECT_TRUE(eventually([&] { return counters.read_count() >= 1; }));  // the baseline

    // eth0 grew by 400 - 100 = 300 and wlan0 by 100. lo is loopback and eth1 has no baseline, so
    // neither of their larger numbers may show.
    counters.set({{"lo", 10'000}, {"eth0", 400}, {"wlan0", 200}, {"eth1", 99'999}});
    EXPECT_TRUE(eventually([&] { return received(app) == 300; }));
    // The result may fall: it is worked out afresh from the first baseline, here 160 - 100 = 60
    // for wlan0, and not added to the earlier 300.
    counters.set({{"eth0", 50}, {"wlan0", 160}});  // eth0 was reset
    EXPECT_TRUE(eventually([&] { return received(app) == 60; }));

    stop->raise();
    watcher.join();
    int reads = counters.read_count();
    counters.set({{"eth0", 1'000'000}});
    // Five times the pause between reads, so a loop that was still running would show up in the
    // count.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(counters.read_count(), reads) << "nothing is read after the end";
    EXPECT_EQ(received(app), 60u) << "the last value stays";
}

TEST(WatchReceived, RaisingTheFlagEndsALongWaitAtOnce) {
    test::FakeShell shell;
    App app(app_config(), shell);
    FakeCounters counters;
    auto stop = std::make_shared<StopFlag>();
    // With an hour between reads only an interruptible wait lets this end.
    std::thread watcher(watch_received, std::ref(app), stop, counters.source(),
                        std::chrono::duration_cast<std::chrono::milliseconds>(1h));
    EXPECT_TRUE(eventually([&] { return counters.read_count() == 1; }));  // the baseline
    stop->raise();
    watcher.join();
    EXPECT_EQ(counters.read_count(), 1);
    EXPECT_EQ(received(app), 0u);
}

TEST(WatchReceived, AFlagRaisedBeforeTheStartEndsBeforeTheFirstPause) {
    test::FakeShell shell;
    App app(app_config(), shell);
    FakeCounters counters;
    auto stop = std::make_shared<StopFlag>();
    stop->raise();
    // Runs on the test's own thread, so a loop that paused before looking at the flag would hold
    // the test for an hour. The baseline is still read, hence one read.
    watch_received(app, stop, counters.source(), std::chrono::duration_cast<std::chrono::milliseconds>(1h));
    EXPECT_EQ(counters.read_count(), 1);
}

TEST(SysfsCounters, ReadsThisMachinesInterfaces) {
    auto counters = sysfs_counters();
    bool has_lo = false;
    for (const auto& c : counters) has_lo = has_lo || c.name == "lo";
    // Skips where sysfs offers no counter for lo. The call above has run by then, so it has to
    // return normally on such machines too.
    if (!std::filesystem::exists("/sys/class/net/lo/statistics/rx_bytes")) GTEST_SKIP();
    EXPECT_TRUE(has_lo);
}
