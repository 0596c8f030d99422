/*
 * Starts real programs through spawn() and checks, from their output, /proc and the error text,
 * what a child receives, how a failed start is reported and how a child is reaped once its handle
 * is gone. The tests that capture output read the pipe to its end before calling wait(), so a
 * child cannot block on a full pipe. Those that drop a handle save the pid first and then poll for
 * its disappearance.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/child.hpp"
#include "core/child_spawner.hpp"
#include "core/files.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;

namespace {

// Ends at end of file, which comes only once every write end of the pipe is closed; a read error
// ends it too, with what has arrived so far.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Polls for about two seconds (200 times 10 ms). A zombie still answers signal 0, so a child that
// died but was not reaped counts as present.
bool process_gone(pid_t pid) {
    // Gone for good (reaped) once kill(pid, 0) fails with ESRCH.
    for (int i = 0; i < 200; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The value of one "Name:\tvalue" line of a /proc status file.
std::string status_field(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return "missing";
}

std::string spawner_status() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // The kernel ends comm with a newline, hence the one added to the name.
        if (read_file(task.path() / "comm").value_or("") != std::string(kSpawnerThreadName) + "\n") continue;
        return read_file(task.path() / "status").value_or("");
    }
    return {};
}

}  // namespace

TEST(Child, PassesArgumentsEnvironmentAndFolderExactly) {
    test::TempDir dir;
    SpawnOptions o;
    o.program = "/bin/sh";
    // The "sh" after the script becomes $0, so the text with spaces and quotes is $1.
    o.args = {"-c", "printf '%s|%s|%s' \"$1\" \"$VONDREL_X\" \"$(pwd)\"", "sh", "a b 'c' ü"};
    o.env = {{"VONDREL_X", "x y"}};
    o.cwd = dir.path();
    o.out = Stdio::pipe();
    auto child = spawn(o);
    ASSERT_TRUE(child) << child.error();
    std::string out = read_all(child->stdout_pipe().get());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
    EXPECT_EQ(out, "a b 'c' ü|x y|" + dir.path().string());
}

TEST(Child, ReportsTheSystemErrorForAMissingProgram) {
    SpawnOptions o;
    o.program = "/nonexistent/program";
    auto child = spawn(o);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(Child, PassesOnlyTheStandardStreams) {
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "ls /proc/self/fd | wc -l"};
    o.out = Stdio::pipe();
    auto child = spawn(o);
    ASSERT_TRUE(child);
    std::string out = read_all(child->stdout_pipe().get());
    child->wait();
    // 0, 1, 2 and the descriptor ls opens for /proc/self/fd itself.
    EXPECT_EQ(std::stoi(out), 4);
}

// Signals ignored by the shell (it ignores SIGXFSZ) are not the program's,
// and the spawner, which blocks every signal while it starts a child, gets
// its own mask back.
TEST(Child, StartsWithDefaultSignalsAndLeavesTheSpawnersMaskAsItWas) {
    // An ignored signal stays ignored across exec, unlike a handled one. Were it not reset for the
    // child, SIGPIPE (13) would show in SigIgn as 0000000000001000.
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    SpawnOptions o;
    o.program = "/bin/cat";
    o.args = {"/proc/self/status"};
    o.out = Stdio::pipe();
    auto child = spawn(o);
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(child) << child.error();
    std::string status = read_all(child->stdout_pipe().get());
    child->wait();
    EXPECT_EQ(status_field(status, "SigIgn"), "0000000000000000");
    EXPECT_EQ(status_field(status, "SigBlk"), "0000000000000000");

    std::string spawner = spawner_status();
    ASSERT_FALSE(spawner.empty()) << "no thread named " << kSpawnerThreadName;
    EXPECT_EQ(status_field(spawner, "SigBlk"), "0000000000000000");
}

TEST(Child, AKilledAndDroppedChildIsReapedInTheBackground) {
    SpawnOptions o;
    o.program = "/bin/sleep";
    // Far longer than process_gone() polls, so only the kill can explain the child's end.
    o.args = {"30"};
    pid_t pid;
    {
        auto child = spawn(o);
        ASSERT_TRUE(child);
        pid = child->pid();
        child->kill();
    }
    EXPECT_TRUE(process_gone(pid));
}

TEST(Child, DroppingTheHandleClosesTheStdinPipe) {
    SpawnOptions o;
    o.program = "/bin/cat";
    // cat runs until its input ends, so it exits only if the pipe's write end is closed with the
    // handle.
    o.in = Stdio::pipe();
    o.out = Stdio::null();
    pid_t pid;
    {
        auto child = spawn(o);
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    EXPECT_TRUE(process_gone(pid));  // cat saw end of input and was reaped
}
