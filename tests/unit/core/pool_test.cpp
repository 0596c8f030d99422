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
    pool.submit([released] { released.wait(); });
    pool.submit([&] { second_ran.set_value(); });
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
}

TEST(BlockingPool, IdleWorkersEndAndNewWorkStillRuns) {
    BlockingPool pool(4, std::chrono::milliseconds(20));
    std::atomic<int> ran{0};
    pool.submit([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::promise<void> done;
    pool.submit([&] {
        ++ran;
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_EQ(ran, 2);
}

TEST(BlockingPool, ATaskThatThrowsLeavesThePoolWorking) {
    BlockingPool pool(1);  // one worker: it must survive each throw
    pool.submit([] { throw std::runtime_error("broken"); });
    pool.submit([] { throw 42; });
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(BlockingPool, ATaskWhoseWorkerCouldNotStartNeverRuns) {
    std::atomic<int> starts{0};
    BlockingPool pool(4, std::chrono::seconds(10), [&](std::function<void()> body) {
        if (++starts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    std::atomic<bool> refused_ran{false};
    EXPECT_THROW(pool.submit([&] { refused_ran = true; }), std::system_error);

    std::promise<void> later_ran;
    pool.submit([&] { later_ran.set_value(); });
    later_ran.get_future().wait();
    EXPECT_FALSE(refused_ran) << "the caller was told it failed, yet it ran";
}
