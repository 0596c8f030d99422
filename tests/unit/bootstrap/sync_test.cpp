#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bootstrap/sync.hpp"
#include "bootstrap/sync_thread.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = VONDREL_FIXTURES_DIR;

// Sets environment variables for the fake uv and restores them afterwards.
class ScopedEnv {
public:
    // The old value is saved on the first call for a key alone. A test that sets a key again after
    // SetUp therefore still gets the outer value back at the end, not the empty string from SetUp.
    // A key that was unset is saved as nullopt, which the destructor turns into unsetenv rather
    // than an empty variable.
    void set(const std::string& key, const std::string& value) {
        if (!saved_.contains(key)) {
            const char* old = ::getenv(key.c_str());
            saved_[key] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(key.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (const auto& [key, value] : saved_) {
            if (value) ::setenv(key.c_str(), value->c_str(), 1);
            else ::unsetenv(key.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class SyncTest : public ::testing::Test {
protected:
    // The link to the fake uv goes where the sync looks for its program, so tests that need
    // another uv remove it first. Blanking the fake's variables through env_ keeps settings
    // inherited from the outer shell or from an earlier test out of this one.
    void SetUp() override {
        paths_.app_dir = dir_ / "app";
        paths_.bin_dir = dir_ / "bin";
        paths_.data_dir = dir_ / "data";
        fs::create_directories(paths_.app_dir);
        fs::create_directories(paths_.bin_dir);
        fs::create_directories(paths_.data_dir / "logs");
        fs::create_symlink(kFixtures / "fake-uv", paths_.bin_dir / "uv");
        shell_.resources = dir_ / "resources";
        shell_.data = dir_ / "xdg-data";
        shell_.config = dir_ / "xdg-config";
        // The shell's folders are assigned before this call because it is given the shell to
        // resolve them from.
        app_.folders = resolve_folders(app_.config, shell_);
        for (auto key : {"FAKE_UV_TRANSCRIPT", "FAKE_UV_DELAY_MS", "FAKE_UV_FLOOD", "FAKE_UV_EXIT",
                         "FAKE_UV_KILL", "FAKE_UV_RECORD", "FAKE_UV_LINGER"}) {
            env_.set(key, "");
        }
    }

    void replay(const std::string& transcript) {
        env_.set("FAKE_UV_TRANSCRIPT", (kFixtures / "uv-transcripts" / transcript).string());
    }

    // The counter source reports no interfaces, so no received bytes can be measured, and it
    // counts its own calls. Tests read that count to tell whether the watcher ran at all.
    Status sync() {
        return sync_environment(app_, paths_, [this] {
            ++counter_reads_;
            return std::vector<NetCounter>{};
        });
    }

    Progress record() { return app_.startup.with([](const Progress& p) { return p; }); }

    // A missing file gives a marker instead of an empty string, so a test that expects an empty
    // log also proves that the log was created.
    std::string setup_log() {
        auto text = read_file(paths_.data_dir / "logs" / "setup.log");
        return text ? *text : "<missing>";
    }

    std::string transcript(const std::string& name) {
        return *read_file(kFixtures / "uv-transcripts" / name);
    }

    // Declaration order matters here: app_ is constructed from shell_, so shell_ has to come
    // before it. The temporary folder comes first and is thus destroyed last.
    test::TempDir dir_;
    test::FakeShell shell_;
    App app_{app_config(), shell_};
    Paths paths_;
    ScopedEnv env_;
    // Atomic because the watcher reads the counters on its own thread while the test thread looks
    // at the number.
    std::atomic<int> counter_reads_{0};
};

}  // namespace

// The fake writes down what it received as a process, so this checks the launch from the child's
// side, after fork and exec, where a leaked descriptor or a wrong stream would show.
TEST_F(SyncTest, PassesTheExactCommandLineEnvironmentAndStreams) {
    auto record_path = dir_ / "record.json";
    env_.set("FAKE_UV_RECORD", record_path.string());
    env_.set("VONDREL_PASSED_THROUGH", "kept");
    ASSERT_TRUE(sync());
    auto rec = nlohmann::json::parse(*read_file(record_path));
    EXPECT_EQ(rec["args"], nlohmann::json({"sync", "--frozen", "--no-dev", "--compile-bytecode",
                                            "--project", paths_.app_dir.string()}));
    EXPECT_EQ(rec["env"]["UV_PROJECT_ENVIRONMENT"], (paths_.data_dir / "env").string());
    EXPECT_EQ(rec["env"]["UV_PYTHON_INSTALL_DIR"], (paths_.data_dir / "python").string());
    EXPECT_EQ(rec["env"]["UV_CACHE_DIR"], (paths_.data_dir / "uv-cache").string());
    EXPECT_EQ(rec["env"]["UV_PYTHON_PREFERENCE"], "only-managed");
    EXPECT_EQ(rec["env"]["UV_NO_PROGRESS"], "1");
    EXPECT_EQ(rec["path"], ::getenv("PATH")) << "the shell's own environment is kept";
    EXPECT_EQ(rec["cwd"], fs::current_path().string());
    EXPECT_EQ(rec["stdin"], "null");
    EXPECT_EQ(rec["stdout"], "null");
    EXPECT_EQ(rec["stderr"], "pipe");
    EXPECT_EQ(rec["fds"], nlohmann::json({0, 1, 2})) << "no other descriptor leaks into uv";
}

TEST_F(SyncTest, UvArgumentsAreBuiltFromThePaths) {
    auto command = uv_command(paths_);
    EXPECT_EQ(command.program, paths_.bin_dir / "uv");
    // No working folder is set, so the child inherits the caller's, which is what the recorded cwd
    // in the test above confirms.
    EXPECT_FALSE(command.cwd);
    std::vector<std::string> keys;
    for (const auto& [k, v] : command.env) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"UV_PROJECT_ENVIRONMENT", "UV_PYTHON_INSTALL_DIR",
                                              "UV_CACHE_DIR", "UV_PYTHON_PREFERENCE",
                                              "UV_NO_PROGRESS"}));
}

TEST_F(SyncTest, FirstSetupWithAPythonDownload) {
    // The record starts with leftovers, a byte count and a GPU flag, so that the resets are
    // visible. With first_setup true, the first download has to fix setup to true.
    app_.startup.with([](Progress& p) {
        p.first_setup = true;
        p.received = 12345;
        p.gpu = true;
        p.advance("check");
    });
    replay("first-setup.txt");
    ASSERT_TRUE(sync());
    auto p = record();
    EXPECT_EQ(p.step, "install");
    EXPECT_EQ(p.setup, true);
    EXPECT_FALSE(p.gpu) << "reset before uv runs";
    EXPECT_EQ(p.received, 0u) << "reset, and the fake counters never move";
    ASSERT_TRUE(p.python);
    // uv prints sizes in binary units: 32 MiB is 32 * 1048576 = 33554432 bytes, and the 1610612736
    // further down is 1.5 * 1073741824, or 1.5 GiB.
    EXPECT_EQ(p.python->bytes, 33554432u);
    EXPECT_TRUE(p.python->done);
    ASSERT_EQ(p.downloads.size(), 3u);
    for (const auto& d : p.downloads) EXPECT_TRUE(d.done) << d.name;
    EXPECT_EQ(p.downloads[2].bytes, 1610612736u);
    EXPECT_EQ(p.detail, "Compiling the Python files");
    EXPECT_EQ(setup_log(), transcript("first-setup.txt"));
    EXPECT_GE(counter_reads_.load(), 1) << "the watcher took its baseline";
}

// A line that begins with "Checked" is no real work. It becomes the detail, but it neither moves
// the step on nor decides setup, which stays empty rather than false.
TEST_F(SyncTest, NothingToDoKeepsTheShortView) {
    app_.startup.with([](Progress& p) { p.advance("check"); });
    replay("nothing-to-do.txt");
    ASSERT_TRUE(sync());
    auto p = record();
    EXPECT_EQ(p.step, "check");
    EXPECT_FALSE(p.setup);
    EXPECT_EQ(p.detail, "Checked 57 packages in 0.50ms");
    EXPECT_EQ(setup_log(), transcript("nothing-to-do.txt"));
}

// Here setup must hold false, not be empty: the download is real work, and first_setup was not set
// when it was seen.
TEST_F(SyncTest, AnUpdateOnALaterLaunch) {
    app_.startup.with([](Progress& p) { p.advance("check"); });
    replay("update.txt");
    ASSERT_TRUE(sync());
    auto p = record();
    EXPECT_EQ(p.setup, false);
    EXPECT_EQ(p.step, "install");
    ASSERT_EQ(p.downloads.size(), 1u);
    EXPECT_TRUE(p.downloads[0].done);
    EXPECT_FALSE(p.python);
}

TEST_F(SyncTest, OlderUvWordingFinishesEveryDownload) {
    replay("older-wording.txt");
    ASSERT_TRUE(sync());
    auto p = record();
    ASSERT_EQ(p.downloads.size(), 2u);
    EXPECT_TRUE(p.downloads[0].done && p.downloads[1].done);
    EXPECT_TRUE(p.python->done);
}

TEST_F(SyncTest, CarriageReturnsBeforeLineFeedsAreDropped) {
    replay("crlf.txt");
    env_.set("FAKE_UV_DELAY_MS", "5");  // lines arrive in separate reads
    ASSERT_TRUE(sync());
    EXPECT_EQ(setup_log(), "Using CPython 3.12.12\nResolved 57 packages in 1.84s\n"
                           "Downloading numpy (15.8MiB)\n");
    // at() throws when no download was recorded, so a missing entry fails the test instead of
    // reading past the end.
    EXPECT_EQ(record().downloads.at(0).name, "numpy");
}

TEST_F(SyncTest, AFailureShowsExactlyTheLastTwelveLines) {
    replay("failure.txt");
    env_.set("FAKE_UV_EXIT", "2");
    auto result = sync();
    ASSERT_FALSE(result);
    std::string text = transcript("failure.txt");
    std::vector<std::string> lines;
    // The transcript has to end in a line feed. Without one, find gives npos, npos + 1 wraps to 0,
    // and the loop would start over for ever.
    for (std::size_t at = 0; at < text.size();) {
        auto lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    // This guards the unsigned subtraction below, which would wrap for fewer than 12 lines. Being
    // strictly greater also makes sure there is a line that the message must leave out.
    ASSERT_GT(lines.size(), 12u);
    std::string last;
    for (std::size_t i = lines.size() - 12; i < lines.size(); ++i) {
        last += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    }
    EXPECT_EQ(result.error(), "Setting up the audio engine failed:\n\n" + last);
    EXPECT_EQ(setup_log(), text);
}

// No transcript is replayed, so the tail is empty and the message stops right after its heading.
// The log is still created, with nothing in it.
TEST_F(SyncTest, AFailureWithoutOutputEndsAfterTheBlankLine) {
    env_.set("FAKE_UV_EXIT", "1");
    auto result = sync();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Setting up the audio engine failed:\n\n");
    EXPECT_EQ(setup_log(), "");
}

TEST_F(SyncTest, AKilledUvIsAFailureThatNamesTheSignal) {
    replay("nothing-to-do.txt");
    env_.set("FAKE_UV_KILL", "1");
    auto result = sync();
    ASSERT_FALSE(result);
    // Its last line is no cause: the signal is.
    EXPECT_TRUE(result.error().starts_with("Setting up the audio engine failed:\n\nuv was stopped by signal 9 "
                                           "(for example when memory ran out).\n\nUsing CPython"))
        << result.error();
    EXPECT_TRUE(result.error().ends_with("Checked 57 packages in 0.50ms"));
}

// Alive and not a zombie: a process that ended but was not reaped yet
// still answers kill(pid, 0).
static bool running(pid_t pid) {
    auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    // The stat line reads "pid (name) state ...", and the name may itself contain a parenthesis
    // and a blank, so the search runs from the right. In "123 (sh) S 1" the match is at 7 and the
    // state letter at 7 + 2 = 9.
    auto end = stat->rfind(") ");
    return end != std::string::npos && end + 2 < stat->size() && (*stat)[end + 2] != 'Z';
}

// Waiting for end of file on the pipe would last as long as any process that inherited its write
// end. The sync has to stop at uv's exit instead, and still have read what uv printed before it.
TEST_F(SyncTest, AProcessLeftHoldingTheOutputDoesNotHoldTheSync) {
    // It lives for a minute; the sync ends with uv and judges uv's status.
    for (const char* exit_code : {"0", "2"}) {
        SCOPED_TRACE(exit_code);
        replay("nothing-to-do.txt");
        const fs::path pidfile = dir_ / "linger.pid";
        env_.set("FAKE_UV_LINGER", pidfile.string());
        env_.set("FAKE_UV_EXIT", exit_code);
        auto result = sync();
        auto text = read_file(pidfile);
        ASSERT_TRUE(text);
        const pid_t lingering = std::stoi(*text);
        // Checked after the sync has returned: a live process shows both that the sync did not
        // wait for it and that it did not kill it. The test ends it afterwards, so it does not
        // outlive the run by a minute.
        EXPECT_TRUE(running(lingering)) << "it was left alone, and the sync did not wait for it";
        ::kill(lingering, SIGKILL);
        EXPECT_EQ(setup_log(), transcript("nothing-to-do.txt"));
        if (std::string(exit_code) == "0") {
            EXPECT_TRUE(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().ends_with("Checked 57 packages in 0.50ms"));
        }
    }
}

// EF BF BD is U+FFFD, the replacement character. The cleaned text has to reach the package name
// and the detail as well as the log, because nlohmann::json by default throws when it dumps a
// string that is not valid UTF-8.
TEST_F(SyncTest, BytesThatAreNotUtf8AreReplacedNotDropped) {
    replay("non-utf8.txt");
    ASSERT_TRUE(sync());
    auto log = setup_log();
    EXPECT_TRUE(is_utf8(log));
    EXPECT_EQ(log, "Using CPython 3.12.12\nResolved \xEF\xBF\xBD\xEF\xBF\xBD 3 packages\n"
                   "Downloading caf\xEF\xBF\xBD (1.0MiB)\n\xEF\xBF\xBD( broken\n");
    auto p = record();
    ASSERT_EQ(p.downloads.size(), 1u);
    EXPECT_EQ(p.downloads[0].name, "caf\xEF\xBF\xBD");
    EXPECT_EQ(p.detail, "\xEF\xBF\xBD( broken");
}

TEST_F(SyncTest, AHundredMegabytesWithoutLineFeedsStayBounded) {
    replay("nothing-to-do.txt");
    env_.set("FAKE_UV_FLOOD", "100000000");
    ASSERT_TRUE(sync());
    auto p = record();
    EXPECT_EQ(p.detail, std::string(65536, 'x')) << "the over-long line keeps its first 64 KiB";
    auto size = fs::file_size(paths_.data_dir / "logs" / "setup.log");
    // The cut line adds its 65536 kept bytes and one line feed to the replayed transcript; the
    // rest of the 100000000 bytes must not reach the file.
    EXPECT_EQ(size, transcript("nothing-to-do.txt").size() + 65536 + 1);
}

TEST_F(SyncTest, AnUnwritableLogIsIgnored) {
    fs::remove_all(paths_.data_dir / "logs");
    replay("nothing-to-do.txt");
    EXPECT_TRUE(sync());
}

// Pins the order inside the sync: the record is reset first, then uv is started, and the watcher
// follows only a successful start. Hence received drops from 7 to 0 while the counters are never
// read.
TEST_F(SyncTest, AMissingUvCannotRunAndStartsNoWatcher) {
    fs::remove(paths_.bin_dir / "uv");
    app_.startup.with([](Progress& p) { p.received = 7; });
    auto result = sync();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Couldn't run " + (paths_.bin_dir / "uv").string() + ": No such file or directory");
    EXPECT_EQ(counter_reads_.load(), 0);
    EXPECT_EQ(record().received, 0u) << "reset before the attempt";
}

TEST_F(SyncTest, ANonExecutableUvCannotRun) {
    // The link has to go first. Opening the path for writing would otherwise follow it and
    // overwrite the shared fixture. A file made by ofstream has no execute bit, so starting it
    // fails with a permission error instead of a missing file.
    fs::remove(paths_.bin_dir / "uv");
    std::ofstream(paths_.bin_dir / "uv") << "#!/bin/sh\n";
    auto result = sync();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Couldn't run " + (paths_.bin_dir / "uv").string() + ": Permission denied");
}

// The development stand-in that is packaged when no real uv is available
// builds an environment the engine can run with.
TEST_F(SyncTest, TheDevelopmentStandInBuildsTheEnvironment) {
    // Removed first because create_symlink throws when the name already exists.
    fs::remove(paths_.bin_dir / "uv");
    fs::create_symlink(fs::path(VONDREL_SOURCE_DIR) / "scripts" / "uv-standin", paths_.bin_dir / "uv");
    paths_.app_dir = fs::path(VONDREL_SOURCE_DIR) / "resources" / "app";
    app_.startup.with([](Progress& p) {
        p.first_setup = true;
        p.advance("check");
    });
    ASSERT_TRUE(sync()) << setup_log();
    EXPECT_TRUE(fs::exists(paths_.data_dir / "env" / "bin" / "python3"));
    EXPECT_EQ(record().setup, true);
    EXPECT_NE(setup_log().find("Creating virtual environment at: "), std::string::npos);

    // Imitates a later launch: the record is fresh and first_setup is back to its default, while
    // the environment built by the first run stays on disk. The second run must recognise it and
    // leave setup undecided.
    app_.startup.with([](Progress& p) {
        p = Progress{};
        p.advance("check");
    });
    ASSERT_TRUE(sync());
    Progress again = record();
    EXPECT_EQ(again.step, "check") << "nothing to do the second time";
    EXPECT_FALSE(again.setup);
    EXPECT_TRUE(again.detail.starts_with("Checked ")) << again.detail;
}

// join() tells two endings apart: nullopt when the work threw, even something that is no
// std::exception such as an int, and the work's own status when it returned, even if that status
// is a failure.
TEST(SyncThreadTest, AnythingThrownEndsTheSyncAbnormally) {
    std::vector<std::function<Status()>> works = {
        [] () -> Status { throw std::runtime_error("broken"); },
        [] () -> Status { throw 42; },
    };
    for (auto& work : works) {
        auto thread = SyncThread::start(work);
        ASSERT_TRUE(thread);
        EXPECT_EQ(thread->join(), std::nullopt);
    }
    auto thread = SyncThread::start([] () -> Status { return fail("uv said no"); });
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->join(), std::optional<Status>(fail("uv said no")));
}

TEST_F(SyncTest, FaultsAroundTheDownloadWatcherEndTheWatchNotTheProcess) {
    // Counters that throw end the watch; the sync goes on and succeeds.
    replay("first-setup.txt");
    auto result = sync_environment(app_, paths_, [this]() -> std::vector<NetCounter> {
        ++counter_reads_;
        throw std::runtime_error("no counters");
    });
    EXPECT_TRUE(result) << result.error();
    EXPECT_EQ(record().step, "install");

    // An exception through the sync while the watcher runs stops and joins it.
    std::atomic<int> reads{0};
    // The watcher lives inside the try block, so unwinding destroys it before the handler is
    // entered. The counter is declared outside because the watcher's callback refers to it.
    try {
        SyncWatcher watcher(app_, [&] {
            ++reads;
            return std::vector<NetCounter>{};
        }, std::chrono::milliseconds(1));
        // Two reads show that the thread has gone past its first reading and is looping when the
        // exception is thrown.
        ASSERT_TRUE(watcher.running());
        while (reads < 2) std::this_thread::yield();
        throw std::runtime_error("the sync failed on the way");
    } catch (const std::runtime_error&) {
    }
    // Sampled once the watcher should have been joined. The 50 ms pause covers dozens of its 1 ms
    // intervals, so a thread still running would raise the count.
    const int after = reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reads.load(), after) << "the watcher outlived the sync";
}
