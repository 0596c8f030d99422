#include <signal.h>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/server.hpp"
#include "support/stubborn_engine.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

// A child that ends only when its stdin closes or it is killed.
Child waiting_child() {
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "cat >/dev/null"};
    o.in = Stdio::pipe();
    auto child = spawn(o);
    if (!child) throw std::runtime_error(child.error());
    return std::move(*child);
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 once gone.
char proc_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

// True once the process has ended and been reaped (no zombie left).
bool reaped(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

TEST(Server, TakeAndKillOnAnEmptyServerDoesNothing) {
    Server server;
    EXPECT_FALSE(server.running());
    server.take_and_kill();
    EXPECT_FALSE(server.running());
}

TEST(Server, TakeAndKillEndsTheEngineAndLeavesNoZombie) {
    Server server;
    Child child = test::start_stubborn_engine();  // only a kill ends it
    pid_t pid = child.pid();
    server.store(std::move(child));
    EXPECT_TRUE(server.running());
    EXPECT_NE(proc_state(pid), 0);
    server.take_and_kill();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(reaped(pid)) << "state " << proc_state(pid);
    server.take_and_kill();  // empty again: nothing
}

TEST(Server, KillingAnEngineThatAlreadyEndedIsHarmless) {
    Server server;
    Child child = waiting_child();
    pid_t pid = child.pid();
    child.stdin_pipe().reset();  // it exits by itself; not yet reaped
    for (int i = 0; i < 500 && proc_state(pid) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
    server.store(std::move(child));
    server.take_and_kill();
    EXPECT_TRUE(reaped(pid));
}

TEST(Server, AReplacedEngineExitsThroughItsClosedStdin) {
    Server server;
    Child first = waiting_child();
    pid_t first_pid = first.pid();
    server.store(std::move(first));
    Child second = waiting_child();
    pid_t second_pid = second.pid();
    server.store(std::move(second));
    EXPECT_TRUE(reaped(first_pid)) << "not signalled, but its stdin closed";
    EXPECT_NE(proc_state(second_pid), 0);
    server.take_and_kill();
    EXPECT_TRUE(reaped(second_pid));
}
