/*
 * Checks starting a named piece of work on its own thread, detached or joinable. What the work
 * throws becomes one line on stderr built from that name, and a thread that can't be created comes
 * back as an error text. A launcher passed in by the test brings about that last case.
 */
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/start_thread.hpp"
#include "support/stderr_file.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;

TEST(StartThread, TheWorkRunsDetachedOrJoinable) {
    std::promise<std::thread::id> detached;
    ASSERT_TRUE(start_thread("a test", [&] { detached.set_value(std::this_thread::get_id()); }));
    // A detached thread can't be joined, so get() is what waits for it here.
    EXPECT_NE(detached.get_future().get(), std::this_thread::get_id());

    int ran = 0;
    auto thread = start_joinable_thread("a test", [&ran] { ++ran; });
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->joinable());
    // The join orders the thread's increment before the check, so a plain int is enough.
    thread->join();
    EXPECT_EQ(ran, 1);
}

// The process survives what the work throws, and says on stderr what failed.
TEST(StartThread, AThrowIsReportedAndEndsOnlyTheThread) {
    test::TempDir tmp;
    struct Case {
        std::function<void()> work;
        std::string line;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk gone"); }, "vondrel: the test work failed: disk gone\n"},
        {[] { throw 42; }, "vondrel: the test work failed: unknown exception\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::StderrFile err(tmp.path() / "stderr.txt");
        auto thread = start_joinable_thread("the test work", c.work);
        ASSERT_TRUE(thread);
        // The line is written on the other thread, so the file is read only after the join.
        thread->join();
        EXPECT_EQ(err.text(), c.line);
    }
}

TEST(StartThread, AThreadThatCannotBeCreatedIsAFailureText) {
    bool ran = false;
    const ThreadLauncher refuse = [](ThreadWork) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    ThreadWork work = [&ran] { ran = true; };
    auto thread = start_joinable_thread("the test work", std::move(work), refuse);
    ASSERT_FALSE(thread);
    EXPECT_EQ(thread.error(), "Couldn't start the test work: " +
                                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_FALSE(ran);
}
