// A child started through spawn() dies with the shell's process, not with the
// thread that asked for it; a detached child may outlive the shell.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/child.hpp"
#include "core/unique_fd.hpp"

using namespace vondrel;

namespace {

// Alive: neither reaped nor a zombie.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(") ");
    return close != std::string::npos && text[close + 2] != 'Z';
}

// A `sleep` that writes its pid to `out` first: spawn_detached keeps no pid.
SpawnOptions sleeper(int out) {
    SpawnOptions o;
    o.program = "sh";  // looked up in PATH
    o.args = {"-c", "echo $$; exec sleep 60"};
    o.out = Stdio::from_fd(out);
    return o;
}

pid_t read_pid(int fd) {
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') text += c;
    return text.empty() ? -1 : std::stoi(text);
}

// Starts a tied and a detached sleeper from a thread that ends before this
// returns; writes both pids to `out`.
void spawn_from_ended_thread(int out) {
    std::thread([out] {
        auto tied = spawn(sleeper(out));
        if (tied) ::usleep(100 * 1000);  // let it print before the next one
        (void)spawn_detached(sleeper(out));
        // `tied` drops here: reaped in the background, not killed.
    }).join();
}

}  // namespace

TEST(ChildLifetime, OutlivesTheThreadThatStartedIt) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    spawn_from_ended_thread(write_end.get());
    pid_t tied = read_pid(read_end.get());
    pid_t detached = read_pid(read_end.get());
    ASSERT_GT(tied, 0);
    ASSERT_GT(detached, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running(tied));
    EXPECT_TRUE(running(detached));
    ::kill(tied, SIGKILL);
    ::kill(detached, SIGKILL);
}

// The helper process of the next test: this test program started anew (a
// fork alone would carry our threads' state along), which spawns its
// children, prints their pids and waits to be killed.
const bool helper_mode = [] {
    if (!std::getenv("VONDREL_LIFETIME_HELPER")) return false;
    spawn_from_ended_thread(1);
    for (;;) ::pause();
}();

TEST(ChildLifetime, DiesWhenTheParentProcessIsKilledButADetachedChildStays) {
    ASSERT_FALSE(helper_mode);
    // The orphans come to us, so we can see how they ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    SpawnOptions o;
    o.program = "/proc/self/exe";
    o.env = {{"VONDREL_LIFETIME_HELPER", "1"}};
    o.out = Stdio::pipe();
    auto helper = spawn(o);
    ASSERT_TRUE(helper) << helper.error();
    pid_t tied = read_pid(helper->stdout_pipe().get());
    pid_t detached = read_pid(helper->stdout_pipe().get());
    ASSERT_GT(tied, 0);
    ASSERT_GT(detached, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(running(tied));

    helper->kill();
    ASSERT_TRUE(helper->wait());

    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 100 && got == 0; ++i) {
        got = ::waitpid(tied, &status, WNOHANG);
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, tied) << "the child outlived its parent by a second";
    if (got == tied) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
        ::kill(tied, SIGKILL);
        ::waitpid(tied, nullptr, 0);
    }
    EXPECT_TRUE(running(detached));
    ::kill(detached, SIGKILL);
    ::waitpid(detached, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ChildLifetime, ChildrenInheritedFromAnEarlierImageAreReaped) {
    // What an exec leaves behind: a child that ended and that nobody waits for.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(0);
    for (int i = 0; i < 200 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(::kill(pid, 0) == 0 && !running(pid)) << "not a zombie";
    reap_inherited_children();
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(ChildLifetime, DescriptorsOpenedWithoutTheFlagDoNotReachAnExec) {
    // As a library might: no O_CLOEXEC.
    UniqueFd leaky(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaky);
    ASSERT_EQ(::fcntl(leaky.get(), F_GETFD) & FD_CLOEXEC, 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close_descriptors_on_exec();
        std::string probe = "test -e /proc/self/fd/" + std::to_string(leaky.get());
        ::execl("/bin/sh", "sh", "-c", probe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the descriptor reached the new program";
    EXPECT_NE(::fcntl(leaky.get(), F_GETFD), -1);  // ours stays open
}
