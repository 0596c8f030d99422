/*
 * Starts a recording script in the engine's place and compares what it received and wrote with the
 * launch contract, then lets small local HTTP servers play the engine to test the wait for
 * readiness. A launch test reads the script's first log line, closes its stdin and only then
 * judges the finished log. A readiness test gives the server a handler, publishes the server's
 * address for that handler, and counts the connections the wait made. The helpers for the search
 * path, the free port and the pause between attempts are tested directly.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bootstrap/engine.hpp"
#include "core/files.hpp"
#include "http_fixture.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = VONDREL_FIXTURES_DIR;
const fs::path kPython = "/usr/bin/python3";

// Engine folders whose interpreter is the system's python3 and whose
// vondrel.py is the recording fixture.
class EngineLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kPython)) GTEST_SKIP() << "needs " << kPython;
        // The engine's folders lie in a resources folder inside the one the shell is given, hence
        // the doubled name.
        paths_.app_dir = dir_ / "resources" / "resources" / "app";
        paths_.bin_dir = dir_ / "resources" / "resources" / "bin";
        paths_.data_dir = dir_ / "data";
        fs::create_directories(paths_.app_dir);
        fs::create_directories(paths_.bin_dir);
        fs::create_directories(paths_.data_dir / "env" / "bin");
        fs::create_directories(paths_.data_dir / "logs");
        fs::create_symlink(kPython, paths_.data_dir / "env" / "bin" / "python3");
        // The launch runs vondrel.py from the app folder, so the recorder has to take that name.
        fs::copy_file(kFixtures / "engines" / "recorder.py", paths_.app_dir / "vondrel.py");
        shell_.resources = dir_ / "resources";
        shell_.data = dir_ / "xdg-data";
        shell_.config = dir_ / "xdg-config";
        app_.folders = resolve_folders(app_.config, shell_);
        // The space and the letters outside ASCII show that the path reaches the engine's
        // environment unchanged.
        songs_ = dir_ / "My Songs" / "Lieder für 音楽";
    }

    fs::path log_path() const { return paths_.data_dir / "logs" / "server.log"; }

    // Waits (bounded) for the recorder's first line and parses it.
    nlohmann::json launch_record() {
        // A thousand rounds of 10 ms: about ten seconds before it gives up.
        for (int i = 0; i < 1000; ++i) {
            auto text = read_file(log_path());
            if (text) {
                auto lf = text->find('\n');
                // Only a line that has its newline is parsed, since the log may be read while the
                // recorder is still writing it.
                if (lf != std::string::npos) return nlohmann::json::parse(text->substr(0, lf));
            }
            std::this_thread::sleep_for(10ms);
        }
        // This becomes a JSON null, so the caller's is_object assertion fails instead of the test
        // hanging.
        return nullptr;
    }

    // Closes the engine's stdin and waits for it to end.
    ExitStatus finish(Child& child) {
        // The order matters: the engine ends when its stdin closes, so waiting first would block
        // for good.
        child.stdin_pipe().reset();
        auto status = child.wait();
        return status ? *status : ExitStatus{};
    }

    test::TempDir dir_;
    test::FakeShell shell_;
    App app_{app_config(), shell_};
    Paths paths_;
    fs::path songs_;
};

}  // namespace

TEST_F(EngineLaunch, FollowsTheLaunchContract) {
    // The mask is fixed so that the log's mode, tested at the end as 0644, doesn't depend on who
    // runs the test. It belongs to the whole process and is put back before an assertion can leave
    // the test.
    mode_t old_mask = ::umask(022);
    auto child = spawn_server(app_, paths_, songs_, 45678);
    ::umask(old_mask);
    ASSERT_TRUE(child) << child.error();
    auto rec = launch_record();
    ASSERT_TRUE(rec.is_object());
    EXPECT_EQ(rec["argv"], nlohmann::json({(paths_.app_dir / "vondrel.py").string(), "--no-browser",
                                            "--log-level", "info", "--port", "45678",
                                            "--exit-with-stdin"}));
    EXPECT_EQ(rec["cwd"], paths_.app_dir.string());
    const char* shell_path = ::getenv("PATH");
    ASSERT_NE(shell_path, nullptr);
    // The whole object is compared, so a variable passed on from the test's own environment fails
    // this just as a missing one does.
    EXPECT_EQ(rec["env"], nlohmann::json({
                              {"VONDREL_SONGS_DIR", songs_.string()},
                              {"VONDREL_CACHE_DIR", (paths_.data_dir / "cache").string()},
                              {"VONDREL_TRANSLATIONS_DIR", translations_dir(app_).string()},
                              {"PATH", paths_.bin_dir.string() + ":" + shell_path},
                              {"PYTHONUNBUFFERED", "1"},
                              {"PYTHONDONTWRITEBYTECODE", "1"},
                          }));
    EXPECT_EQ(rec["stdin"], "pipe");
    EXPECT_EQ(rec["stdout"], "file");
    EXPECT_EQ(rec["stderr"], "file");
    EXPECT_TRUE(rec["same_file"]);
    EXPECT_EQ(rec["fds"], nlohmann::json({0, 1, 2})) << "nothing else leaks into the engine";

    EXPECT_TRUE(finish(*child).success()) << "the engine ends when its stdin closes";
    // Both streams wrote through one offset: nothing overwrote anything.
    auto log = *read_file(log_path());
    // The newline in front shows that the stderr line starts on a line of its own, after the
    // record from stdout. The log is read only after the engine has ended, because its last line
    // is written when stdin closes.
    EXPECT_TRUE(log.ends_with("\na line on stderr\nstdin closed\n")) << log;
    EXPECT_EQ(fs::status(log_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(EngineLaunch, WithoutAShellPathThePathIsBinDirAlone) {
    // The value is copied, as the pointer from getenv may not outlive unsetenv. It is restored
    // right after the launch, before any assertion can return, so later tests still have their
    // PATH.
    std::string saved = ::getenv("PATH");
    ::unsetenv("PATH");
    auto child = spawn_server(app_, paths_, songs_, 1);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(child) << child.error();
    auto rec = launch_record();
    ASSERT_TRUE(rec.is_object());
    // There is no colon at the end: an empty entry in PATH would mean the current folder.
    EXPECT_EQ(rec["env"]["PATH"], paths_.bin_dir.string());
    finish(*child);
}

TEST_F(EngineLaunch, ASecondLaunchTruncatesTheLog) {
    // The old log is far longer than what the recorder writes, so overwriting without truncating
    // would leave "old run" at the end. The file must be empty once spawn_server returns, or
    // launch_record would try to parse the line of o's.
    std::ofstream(log_path()) << std::string(10000, 'o') << "\nold run\n";
    auto child = spawn_server(app_, paths_, songs_, 2);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(launch_record().is_object()) << "the first line is the new engine's";
    finish(*child);
    EXPECT_EQ(read_file(log_path())->find("old run"), std::string::npos);
}

TEST_F(EngineLaunch, FailuresCarryTheSystemText) {
    // This removes only the link, not the system's interpreter. The logs folder is still there, so
    // the failure comes from starting the program.
    fs::remove(paths_.data_dir / "env" / "bin" / "python3");
    auto missing = spawn_server(app_, paths_, songs_, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't start " +
                                   (paths_.data_dir / "env" / "bin" / "python3").string() +
                                   ": No such file or directory");

    // Now both the interpreter and the logs folder are missing. The bare system text, without
    // "Couldn't start", shows that the log is opened before the program is tried.
    fs::remove_all(paths_.data_dir / "logs");
    auto no_log = spawn_server(app_, paths_, songs_, 3);
    ASSERT_FALSE(no_log);
    EXPECT_EQ(no_log.error(), "No such file or directory") << "nothing is started";
}

TEST(EnginePath, BinDirFirstThenTheShellsEntries) {
    // An unset PATH adds nothing, while an empty one still adds its colon, and empty entries
    // inside are kept as they are. A colon separates entries, so "/odd:dir/bin" can't be one of
    // several: joined with others it gives an empty result, and alone it is returned unchanged.
    struct Case {
        const char* bin;
        const char* shell;
        std::string expected;
    } cases[] = {
        {"/opt/v/bin", "/usr/bin:/bin", "/opt/v/bin:/usr/bin:/bin"},
        {"/opt/v/bin", nullptr, "/opt/v/bin"},
        {"/opt/v/bin", "", "/opt/v/bin:"},
        {"/opt/v/bin", "/a::/b:", "/opt/v/bin:/a::/b:"},
        {"/odd:dir/bin", "/usr/bin", ""},
        {"/odd:dir/bin", nullptr, "/odd:dir/bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine_path(c.bin, c.shell), c.expected) << c.bin << " + " << (c.shell ? c.shell : "(unset)");
    }
}

TEST(FreePort, GivesAPortThatCanBeBoundAgain) {
    // The number is of use only if free_port has let go of it again, which binding it below
    // proves.
    auto port = free_port();
    ASSERT_TRUE(port) << port.error();
    EXPECT_NE(*port, 0);
    test::HttpFixture server([](int, int) {}, *port);  // throws when taken
    EXPECT_EQ(server.port(), *port);
}

namespace {

// No engine folders are needed here: the wait takes just the app and a port, and the HTTP fixture
// answers in the engine's place.
struct Probe : ::testing::Test {
    test::FakeShell shell;
    App app{app_config(), shell};
};

// The fixture once the test has noted it: its thread may take a connection
// before the constructor has returned.
test::HttpFixture& serving(std::atomic<test::HttpFixture*>& self) {
    while (!self.load()) std::this_thread::yield();
    // This spins without a limit, so each test must store the server's address as soon as the
    // server is built.
    return *self.load();
}

// The status line is copied because the handler outlives this call. self is held by reference, so
// it must be declared before the server and thus destroyed after it. The body "[]" is the 2 bytes
// announced, an empty list of songs.
test::HttpFixture::Serve answer(std::string status_line, std::atomic<test::HttpFixture*>& self) {
    return [status_line, &self](int fd, int) {
        serving(self).read_request(fd);
        test::HttpFixture::send_all(fd, status_line + "\r\nContent-Length: 2\r\n\r\n[]");
    };
}

}  // namespace

TEST_F(Probe, HttpOneOneTwoHundredIsReady) {
    std::atomic<test::HttpFixture*> self{nullptr};
    test::HttpFixture server(answer("HTTP/1.1 200 OK", self));
    self = &server;
    // With a deadline of zero there is exactly one attempt, so the result depends on this answer
    // alone.
    EXPECT_TRUE(wait_until_ready(app, server.port(), 0s));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET /api/projects HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(Probe, OtherAnswersAreNeverReady) {
    // Each of these comes close to "HTTP/1.1 200" but misses it: by the version, the status, the
    // case of the letters, or by ending too early.
    for (std::string status : {"HTTP/1.0 200 OK", "HTTP/1.1 500 Internal Server Error",
                               "HTTP/1.1 404 Not Found", "http/1.1 200 OK", "HTTP/1.1 2"}) {
        std::atomic<test::HttpFixture*> self{nullptr};
        test::HttpFixture server(answer(status, self));
        self = &server;
        auto result = wait_until_ready(app, server.port(), 0s);
        ASSERT_FALSE(result) << status;
        EXPECT_EQ(result.error(), "The audio engine didn't start in time.");
        EXPECT_EQ(server.accepted(), 1) << "the deadline is tested after the first attempt";
    }
}

TEST_F(Probe, AStatusLineInPiecesIsNotReady) {
    test::HttpFixture server([](int fd, int) {
        char buf[64];
        ::recv(fd, buf, sizeof buf, 0);
        // The pause makes the first read return just these 8 bytes. The attempt is judged by that
        // read, so the rest comes too late to count.
        test::HttpFixture::send_all(fd, "HTTP/1.1");
        std::this_thread::sleep_for(100ms);
        test::HttpFixture::send_all(fd, " 200 OK\r\n\r\n");
    });
    EXPECT_FALSE(wait_until_ready(app, server.port(), 0s));
}

TEST_F(Probe, ASilentServerHoldsEachAttemptForTheReadTimeout) {
    // Without the 5-second read timeout this attempt would never end.
    std::atomic<test::HttpFixture*> self{nullptr};
    test::HttpFixture server([&self](int fd, int) { serving(self).hold(fd); });
    self = &server;
    // The deadline is tested only between attempts, so this call lasts as long as the read
    // timeout, not one second.
    auto result = wait_until_ready(app, server.port(), 1s);
    EXPECT_FALSE(result);
    EXPECT_EQ(server.accepted(), 1) << "one held attempt already passes a 1 s deadline";
}

TEST_F(Probe, RetriesUntilTheEngineListens) {
    auto port = free_port();
    ASSERT_TRUE(port);
    // The wait runs on its own thread because the server it waits for is started afterwards, on
    // this one.
    auto waiting = std::async(std::launch::async,
                              [&] { return wait_until_ready(app, *port, 60s); });
    std::this_thread::sleep_for(600ms);  // a few refused attempts
    std::atomic<test::HttpFixture*> self{nullptr};
    test::HttpFixture server(answer("HTTP/1.1 200 OK", self), *port);
    self = &server;
    EXPECT_TRUE(waiting.get());
    // Refused attempts never reach a listener, so only the one that succeeded is counted.
    EXPECT_EQ(server.accepted(), 1);
}

TEST_F(Probe, RetriesAfterAnErrorStatus) {
    std::atomic<test::HttpFixture*> self{nullptr};
    test::HttpFixture server([&self](int fd, int index) {
        serving(self).read_request(fd);
        // The index counts connections from 0: 0 and 1 get the 503 and 2 gets the 200, which makes
        // three accepted.
        test::HttpFixture::send_all(fd, index < 2 ? "HTTP/1.1 503 Busy\r\n\r\n"
                                                  : "HTTP/1.1 200 OK\r\n\r\n");
    });
    self = &server;
    EXPECT_TRUE(wait_until_ready(app, server.port(), 60s));
    EXPECT_EQ(server.accepted(), 3);
}

TEST_F(Probe, AnEngineThatEndedIsNotWaitedForAndStaysUnreaped) {
    struct Case {
        const char* script;
        ExitStatus how;
        const char* message;
    };
    for (const Case& c : {
             // The two ways to end: code holds the exit status when exited is true, and the
             // signal's number when it is false. In the second script $$ is the shell's own pid,
             // so it kills itself.
             Case{"exit 3", {true, 3}, "The audio engine ended before it was ready: it exited with status 3."},
             Case{"kill -KILL $$", {false, SIGKILL},
                  "The audio engine ended before it was ready: it was stopped by signal 9."},
         }) {
        SCOPED_TRACE(c.script);
        auto port = free_port();
        ASSERT_TRUE(port);
        SpawnOptions o;
        o.program = "/bin/sh";
        o.args = {"-c", c.script};
        auto child = spawn(o);
        ASSERT_TRUE(child) << child.error();
        // The wait gets only the pid and looks at the process without reaping it. If it did reap
        // it, the status would be gone and the wait through the handle below would fail.
        const pid_t pid = child->pid();
        // Nothing ever listens: only the end of the process ends this wait.
        auto result = wait_until_ready(app, *port, [pid] { return ended_unreaped(pid); }, 30s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        // Its handle still reaps it, with the same status.
        auto status = child->wait();
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->exited, c.how.exited);
        EXPECT_EQ(status->code, c.how.code);
    }
}

TEST(ProbePause, ARefusedAttemptPausesAtLeastOneStepWhateverTheTablesSay) {
    // A listener 127.0.0.1 cannot reach (an IPv6-only one) shows in the
    // tables from the start: the pause still lasts a step.
    std::vector<long> sleeps;
    // The durations are recorded instead of slept, so the test takes no time and can look at each
    // step.
    const SleepFor record = [&](std::chrono::milliseconds d) { sleeps.push_back(d.count()); };
    pause_after_refusal([] { return true; }, record);
    EXPECT_EQ(sleeps, (std::vector<long>{10}));

    // Nothing shows: the whole quarter second, a step at a time.
    sleeps.clear();
    pause_after_refusal([] { return false; }, record);
    // Only the sum is checked, so the number of steps is left open.
    long total = 0;
    for (long s : sleeps) total += s;
    EXPECT_EQ(total, 250);
}
