/*
 * Checks that a pool runs submitted work on its own threads whatever the other tasks do: block,
 * throw, or finish and leave their worker idle until it ends. Tasks report back through promises
 * and atomics, and a worker that can't be started comes back to the submitter as an error text.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "core/blocking_pool.hpp"

using namespace vondrel;

TEST(BlockingPool, ABlockedTaskNeverHoldsUpTheNext) {
    BlockingPool pool;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> second_ran;
    EXPECT_TRUE(pool.submit([released] { released.wait(); }));
    EXPECT_TRUE(pool.submit([&] { second_ran.set_value(); }));
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The first worker has been waiting all along and is let go only after the second task was
    // seen to run.
    release.set_value();
}

TEST(BlockingPool, IdleWorkersEndAndNewWorkStillRuns) {
    BlockingPool pool(4, std::chrono::milliseconds(20));
    std::atomic<int> ran{0};
    EXPECT_TRUE(pool.submit([&] { ++ran; }));
    // Five times the 20 ms idle limit, so the first worker has time to end before the next submit.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::promise<void> done;
    ASSERT_TRUE(pool.submit([&] {
        ++ran;
        done.set_value();
    }));
    done.get_future().wait();
    EXPECT_EQ(ran, 2);
}

TEST(BlockingPool, ATaskThatThrowsLeavesThePoolWorking) {
    BlockingPool pool(1);  // one worker: it must survive each throw
    EXPECT_TRUE(pool.submit([] { throw std::runtime_error("broken"); }));
    // An int isn't a std::exception, so a handler for that type alone would miss it.
    EXPECT_TRUE(pool.submit([] { throw 42; }));
    std::promise<void> ran;
    EXPECT_TRUE(pool.submit([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(BlockingPool, ATaskWhoseWorkerCouldNotStartNeverRuns) {
    std::atomic<int> starts{0};
    BlockingPool pool(4, std::chrono::seconds(10), [&](ThreadWork body) {
        // Only the first launch fails: starts is 1 for the refused task and 2 for the later one,
        // which gets a real thread.
        if (++starts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    std::atomic<bool> refused_ran{false};
    auto refused = pool.submit([&] { refused_ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't start a background worker: Resource temporarily unavailable");

    std::promise<void> later_ran;
    ASSERT_TRUE(pool.submit([&] { later_ran.set_value(); }));
    later_ran.get_future().wait();
    EXPECT_FALSE(refused_ran) << "the caller was told it failed, yet it ran";
}
