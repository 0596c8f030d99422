// The watch on the engine after the editor is shown: an engine that ends on
// its own brings the failure view back; one the shell stops does not.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "bootstrap/engine_watch.hpp"
#include "core/child.hpp"
#include "core/files.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kEngines = fs::path(VONDREL_FIXTURES_DIR) / "engines";

// Each test starts a real process, watches it, and then reads three results: the shared future,
// the start-up record and the calls made on the fake window.
class EngineWatchTest : public ::testing::Test {
protected:
    // The shell gets its data folder only after app_ was built from it, so the folders are
    // resolved a second time here. The log's folder must exist before start_watched, because open
    // with O_CREAT makes the file but not its parents.
    EngineWatchTest() {
        shell_.data = tmp_.path() / "data";
        app_.folders = resolve_folders(app_.config, shell_);
        shell_.main->current_url = "http://127.0.0.1:8000/";
        fs::create_directories(log_.parent_path());
    }
    // The watch thread holds the application: it has ended before it goes.
    ~EngineWatchTest() override { app_.server.take_and_kill(); }

    // Starts a fixture engine the way the shell does: output to server.log,
    // stdin a pipe we hold; stored in Server and watched.
    std::shared_future<bool> start_watched(const std::string& engine, std::vector<std::string> args) {
        // O_TRUNC empties the log, so wait_for_log can match only what this engine wrote.
        UniqueFd log(::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        EXPECT_TRUE(log);
        SpawnOptions o;
        o.program = "python3";
        o.args = {(kEngines / engine).string()};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.in = Stdio::pipe();
        o.out = Stdio::from_fd(log.get());
        o.err = Stdio::from_fd(log.get());
        auto child = spawn(o);
        EXPECT_TRUE(child) << child.error();
        pid_ = child->pid();
        // Opened while the child is still held here: a pid that has not been waited for cannot be
        // given to another process, so the handle is sure to mean this engine. Moving the child
        // into Server first would give up that certainty.
        EngineExit exit = EngineExit::open(pid_);
        app_.server.store(std::move(*child));
        return watch_engine(app_, std::move(exit), log_);
    }

    // Looks up to 500 times with 10 ms between, so it gives up after a little over 5 s. A log that
    // cannot be read yet counts as text not found, not as an error.
    bool wait_for_log(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            auto got = read_file(log_);
            if (got && got->find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The JSON is built inside with, so the test gets its own copy and not a view of a record the
    // watch thread may change.
    nlohmann::json record() { return app_.startup.with([](const Progress& p) { return p.to_json(); }); }

    // Declaration order matters: app_ is built from shell_, and log_ from tmp_. Destruction runs
    // backwards, so the application goes before its shell, and the temporary folder goes last.
    test::TempDir tmp_;
    test::FakeShell shell_;
    App app_{app_config(), shell_};
    fs::path log_ = tmp_.path() / "data" / "com.quorlane.vondrel" / "logs" / "server.log";
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(EngineWatchTest, AnEngineThatEndsOnItsOwnBringsBackTheFailureView) {
    const fs::path go = tmp_.path() / "go";
    auto shown = start_watched("dies.py", {go.string()});
    // The failure text has to be in the log before the checks below, since the message expected
    // later quotes it.
    ASSERT_TRUE(wait_for_log("could not be loaded"));
    // Still running: nothing shown yet.
    EXPECT_EQ(shown.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(record()["error"].is_null());

    std::ofstream(go).put('x');
    // The 20 s is only an upper bound; the wait returns as soon as the watch has finished.
    ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(shown.get());

    EXPECT_FALSE(app_.server.running()) << "the ended engine is taken out of Server";
    auto error = record()["error"];
    ASSERT_TRUE(error.is_string());
    // The message is a heading, a blank line, the end of the log, another blank line and the log's
    // path.
    EXPECT_EQ(error.get<std::string>(),
              "The audio engine stopped unexpectedly.\n\n"
              "INFO:     Uvicorn running on http://127.0.0.1:8000 (Press CTRL+C to quit)\n"
              "Traceback (most recent call last):\n"
              "  File \"vondrel/separate.py\", line 88, in run\n"
              "RuntimeError: the separation model could not be loaded\n\n"
              "Details are in " + log_.string());
    EXPECT_TRUE(record()["hint"].is_null());
    // The watch thread makes the window calls, so they are read under the window's mutex.
    std::lock_guard lock(shell_.main->mutex);
    EXPECT_EQ(shell_.main->calls, std::vector<std::string>{"navigate vondrel://localhost/index.html"});
}

TEST_F(EngineWatchTest, AnEngineTheShellStopsShowsNothing) {
    auto shown = start_watched("stubborn.py", {});
    ASSERT_TRUE(wait_for_log("ready"));
    app_.server.take_and_kill();  // as exit, restart and the folder and card switches do

    ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(shown.get());
    EXPECT_TRUE(record()["error"].is_null());
    std::lock_guard lock(shell_.main->mutex);
    EXPECT_TRUE(shell_.main->calls.empty());
}

// Server does hold a running engine when the first one dies, so the watch has to compare which
// engine it is and not merely whether the slot is filled. Otherwise the new engine would be
// reported as stopped.
TEST_F(EngineWatchTest, AnEngineReplacedInServerIsNotTakenForTheNewOne) {
    auto shown = start_watched("stubborn.py", {});
    ASSERT_TRUE(wait_for_log("ready"));
    const pid_t first = pid_;
    // Another engine takes the slot; the first one is then killed by pid.
    auto other = spawn(SpawnOptions{.program = "sleep", .args = {"30"}, .in = Stdio::null()});
    ASSERT_TRUE(other);
    app_.server.store(std::move(*other));
    ::kill(first, SIGKILL);

    ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(shown.get());
    EXPECT_TRUE(app_.server.running()) << "the newer engine stays";
    EXPECT_TRUE(record()["error"].is_null());
}

TEST(LastLines, KeepsTheLastWholeLinesOfALongLog) {
    test::TempDir tmp;
    const fs::path file = tmp.path() / "server.log";
    std::string text;
    // The numbers run from 0 to 19999, so the last three lines are 19997 to 19999. The carriage
    // returns and the blank lines added at the end must not show up in the result or count as
    // lines.
    for (int i = 0; i < 20'000; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += "\n\n";
    ASSERT_TRUE(write_file(file, text));
    EXPECT_EQ(last_lines(file, 3), "line 19997\nline 19998\nline 19999");
    // The byte 0xFF is not valid UTF-8 and comes back as the replacement character U+FFFD, in
    // bytes EF BF BD. Asking for 12 lines of a one-line file gives that line, and a file that is
    // not there gives empty text.
    ASSERT_TRUE(write_file(file, "only\xff line"));
    EXPECT_EQ(last_lines(file, 12), "only\xEF\xBF\xBD line");
    EXPECT_EQ(last_lines(tmp.path() / "missing.log", 12), "");
}

namespace {

std::atomic<int> polls{0};
std::atomic<pid_t> engine_to_end{-1};

// The first poll fails as if the kernel were out of memory; the second ends
// the engine and polls for real.
int failing_then_real_poll(pollfd* fds, nfds_t count, int timeout_ms) {
    // The count goes up before the comparison: call 1 returns -1 with ENOMEM, and call 2 and later
    // ones go on to the kill.
    if (++polls == 1) {
        errno = ENOMEM;
        return -1;
    }
    ::kill(engine_to_end, SIGKILL);
    return ::poll(fds, count, timeout_ms);
}

SpawnOptions quiet(std::string program, std::vector<std::string> args) {
    SpawnOptions o;
    o.program = std::move(program);
    o.args = std::move(args);
    o.in = Stdio::null();
    return o;
}

// A shell whose window lookup throws, as a broken shell might.
class ThrowingShell : public test::FakeShell {
public:
    // This makes the watch fail midway, after the engine's end was noticed but before a window
    // could be navigated.
    std::shared_ptr<Window> window(const std::string&) override { throw std::runtime_error("no windows today"); }
};

}  // namespace

TEST(EngineExitTest, AFailedPollIsNotTakenForTheEnginesEnd) {
    auto child = spawn(quiet("sleep", {"60"}));
    ASSERT_TRUE(child) << child.error();
    EngineExit exit = EngineExit::open(child->pid());
    // Must be set before wait, because the second poll sends SIGKILL to this pid.
    engine_to_end = child->pid();
    exit.wait(failing_then_real_poll);
    EXPECT_GE(polls.load(), 2) << "the wait ended on the poll's own failure, with the engine running";
    EXPECT_TRUE(exit.ended());
    (void)child->wait();
}

// An exception that leaves a thread's function ends the whole process through std::terminate. The
// watch must therefore catch the throw and still fulfil its future, here with false because no
// failure view was shown.
TEST(EngineExitTest, AFailureInsideTheWatchEndsTheWatchNotTheProcess) {
    test::TempDir tmp;
    ThrowingShell shell;
    shell.data = tmp.path() / "data";
    App app{app_config(), shell};
    auto child = spawn(quiet("sh", {"-c", "exit 3"}));
    ASSERT_TRUE(child) << child.error();
    EngineExit exit = EngineExit::open(child->pid());
    app.server.store(std::move(*child));
    auto shown = watch_engine(app, std::move(exit), tmp.path() / "server.log");
    ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(shown.get());
    // The failure itself was stored before the window lookup threw.
    EXPECT_TRUE(app.startup.with([](const Progress& p) { return p.error.has_value(); }));
}
