// The spawner thread: the gate a restart closes, the reaping of dropped
// handles without new threads, and the environment children get.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/child.hpp"
#include "core/child_spawner.hpp"

using namespace vondrel;

namespace {

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

bool process_gone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

SpawnOptions sleeper() {
    SpawnOptions o;
    o.program = "/bin/sleep";
    o.args = {"60"};
    return o;
}

// The restart's side of a spawn in flight; ends the process with 0 when all
// held, 1 otherwise (the reasons on standard error).
[[noreturn]] void restart_during_a_spawn() {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            ++failures;
        }
    };
    // A spawn held between its start and its exec: the widest the window
    // before the parent-death signal can be.
    std::promise<void> inside, release;
    auto released = release.get_future().share();
    std::atomic<bool> spawn_done{false};
    std::thread spawning([&] {
        (void)on_spawner_thread([&] {
            inside.set_value();
            released.wait();
            spawn_done = true;
        });
    });
    inside.get_future().wait();

    std::atomic<bool> gate_closed{false};
    std::atomic<bool> spawn_done_at_close{false};
    std::thread restarting([&] {
        close_spawner_gate();
        spawn_done_at_close = spawn_done.load();
        gate_closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    check(!gate_closed, "the gate closed while a spawn was in flight");
    release.set_value();
    restarting.join();
    spawning.join();
    check(spawn_done_at_close, "the gate closed before the spawn in flight was done");

    bool ran = false;
    check(!on_spawner_thread([&] { ran = true; }), "a spawn after the gate closed was accepted");
    check(!ran, "a spawn after the gate closed ran");
    auto child = spawn(sleeper());
    check(!child, "a child started after the gate closed");
    std::_Exit(failures == 0 ? 0 : 1);
}

}  // namespace

TEST(ChildSpawner, ARestartWaitsForTheSpawnInFlightAndStartsNoOther) {
    // The gate stays closed for good: in a process of its own.
    EXPECT_EXIT(restart_during_a_spawn(), ::testing::ExitedWithCode(0), "");
}

TEST(ChildSpawner, ADroppedHandleIsReapedWithoutANewThread) {
    auto first = spawn(sleeper());  // the spawner thread runs from here on
    ASSERT_TRUE(first) << first.error();
    first->kill();
    ASSERT_TRUE(first->wait());

    auto child = spawn(sleeper());
    ASSERT_TRUE(child) << child.error();
    const pid_t pid = child->pid();
    const std::size_t before = thread_count();
    { auto dropped = std::move(*child); }  // the destructor hands the child on
    EXPECT_LE(thread_count(), before) << "dropping a handle started a thread";
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(process_gone(pid)) << "the dropped child was not reaped";
}

TEST(ChildSpawner, AVariableTheShellSetForItselfReachesNoChild) {
    ::setenv("VONDREL_TEST_SHELL_ONLY", "1", 1);
    ::setenv("VONDREL_TEST_PASSED_ON", "1", 1);
    keep_from_children("VONDREL_TEST_SHELL_ONLY");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "echo ${VONDREL_TEST_SHELL_ONLY-unset} ${VONDREL_TEST_PASSED_ON-unset}"};
    o.out = Stdio::from_fd(out[1]);
    auto child = spawn(o);
    ::close(out[1]);
    ASSERT_TRUE(child) << child.error();
    std::string got;
    char c;
    while (::read(out[0], &c, 1) == 1) got += c;
    ::close(out[0]);
    (void)child->wait();
    EXPECT_EQ(got, "unset 1\n");

    // A value given for the child itself still reaches it.
    o.env = {{"VONDREL_TEST_SHELL_ONLY", "given"}};
    o.args = {"-c", "test \"$VONDREL_TEST_SHELL_ONLY\" = given"};
    o.out = Stdio::null();
    auto given = spawn(o);
    ASSERT_TRUE(given) << given.error();
    auto status = given->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
}
