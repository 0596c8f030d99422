// Each way the start-up sequence fails, with the exact message it returns.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/build_settings.hpp"
#include "bootstrap/start.hpp"
#include "core/files.hpp"
#include "support/start_world.hpp"

using namespace vondrel;
using namespace vondrel::test;
namespace fs = std::filesystem;

namespace {

// A later launch that would reach the editor: uv, the engine, its
// environment and a stored songs folder are all in place.
void later_launch(StartWorld& w) {
    w.install_uv();
    w.install_engine();
    w.make_env();
    w.store_songs_dir(w.root() / "songs");
}

// ASSERT_TRUE returns from this helper alone: if the write fails the test is marked as failed, but
// the caller goes on.
void make_file(const fs::path& file) { ASSERT_TRUE(write_file(file, "not a folder")); }

// One row of the table. The message is a function because the expected text often contains paths
// under a temporary root that exists only once the world is built.
struct Failure {
    const char* name;
    std::function<void(StartWorld&)> arrange;
    std::function<std::string(StartWorld&)> message;
    bool sync_left_running = false;  // failed before the songs folder was settled
    // True for failures that come after the engine was stored in Server; it is then expected to be
    // still running.
    bool engine_started = false;
};

// Most rows start from a launch that would succeed and break one thing, so the message can be
// traced to that one cause. They run roughly in the order in which start-up reaches the broken
// part.
const Failure kFailures[] = {
    {"resource folder unresolvable",
     [](StartWorld& w) {
         later_launch(w);
         w.shell.resources = fail("The resource folder is unknown");
     },
     [](StartWorld&) { return std::string("The resource folder is unknown"); }},
    {"data folder unresolvable",
     [](StartWorld& w) {
         later_launch(w);
         w.shell.data = fail("No data folder for this user");
     },
     [](StartWorld&) { return std::string("No data folder for this user"); }},
    {"data folder under a regular file",
     [](StartWorld& w) {
         w.install_uv();
         make_file(w.root() / "plain-file");
         // A path that goes through a regular file cannot be created, and the system answers "Not
         // a directory" rather than "Permission denied" or "File exists".
         w.shell.data = w.root() / "plain-file" / "share";
     },
     [](StartWorld& w) {
         return "Couldn't create " + (w.root() / "plain-file" / "share" / "com.quorlane.vondrel").string() +
                ": Not a directory";
     }},
    {"logs is a regular file",
     [](StartWorld& w) {
         later_launch(w);
         // Here the regular file sits at the wanted path itself, so the answer is "File exists".
         make_file(w.data_dir() / "logs");
     },
     [](StartWorld& w) { return "Couldn't create " + (w.data_dir() / "logs").string() + ": File exists"; }},
    {"no home folder for the suggestion",
     [](StartWorld& w) {
         // No songs folder is stored, so start-up has to suggest one and needs the home folder for
         // it. By then the sync is already under way, hence the flag at the end of the row.
         w.install_uv();
         w.shell.home = fail("unknown path");
     },
     [](StartWorld&) { return std::string("unknown path"); }, true},
    {"stored songs folder under a regular file",
     [](StartWorld& w) {
         later_launch(w);
         make_file(w.root() / "plain-file");
         w.store_songs_dir(w.root() / "plain-file" / "songs");
     },
     [](StartWorld& w) {
         return "Couldn't create " + (w.root() / "plain-file" / "songs").string() + ": Not a directory";
     },
     true},
    {"stored songs folder on a drive that is not mounted",
     [](StartWorld& w) {
         later_launch(w);
         // A symbolic link can be made although its target is missing. The message has to name
         // both the link and the place it points to.
         fs::create_symlink(w.root() / "media" / "usb" / "songs", w.root() / "usb-songs");
         w.store_songs_dir(w.root() / "usb-songs");
     },
     [](StartWorld& w) {
         auto link = (w.root() / "usb-songs").string();
         return "Couldn't create " + link + ": " + link + " is a link to a place that does not exist (" +
                (w.root() / "media" / "usb" / "songs").string() + ")";
     },
     true},
    {"uv missing",
     [](StartWorld& w) {
         later_launch(w);
         fs::remove(w.bin_dir() / "uv");
     },
     [](StartWorld& w) { return "Couldn't run " + (w.bin_dir() / "uv").string() + ": No such file or directory"; }},
    {"engine cannot be started",
     [](StartWorld& w) {
         // uv is told not to make the environment; otherwise it would supply the interpreter this
         // row needs to be absent.
         w.install_uv({.makes_env = false});
         w.install_engine();
         fs::create_directories(w.data_dir() / "env");  // an environment without its interpreter
         w.store_songs_dir(w.root() / "songs");
     },
     [](StartWorld& w) {
         return "Couldn't start " + (w.data_dir() / "env" / "bin" / "python3").string() +
                ": No such file or directory";
     }},
    {"no main window at the end",
     [](StartWorld& w) {
         later_launch(w);
         // The window is looked up only after the engine is running, so this row and the next
         // leave an engine in Server.
         w.shell.has_main = false;
     },
     [](StartWorld&) { return std::string("No main window"); }, false, true},
    {"navigation refused",
     [](StartWorld& w) {
         later_launch(w);
         w.shell.main->navigate_result = fail("The web view refused the address");
     },
     [](StartWorld&) { return std::string("The web view refused the address"); }, false, true},
};

}  // namespace

TEST(StartFailures, EachEndsWithItsExactMessage) {
    for (const auto& f : kFailures) {
        SCOPED_TRACE(f.name);
        StartWorld w;
        f.arrange(w);
        // The rows change the shell's answers after the application was built, so the folders have
        // to be resolved again before start can see the change.
        w.resolve_folders_again();
        auto result = w.start_and_check();
        ASSERT_FALSE(result);
        // The message is worked out after the run, from the same world and so with the same paths.
        EXPECT_EQ(result.error(), f.message(w));
        EXPECT_EQ(w.app.server.running(), f.engine_started) << "an engine that is not in Server was never started";
        EXPECT_FALSE(w.app.startup.with([](const Progress& p) { return p.error.has_value(); }))
            << "the caller stores the message, not start";
        EXPECT_FALSE(w.question().has_value());
        EXPECT_EQ(w.update_checks(), 0) << "no update check after a failed start";
        // The sync runs beside the songs folder step, so a failure there does not stop it, and its
        // log still has to appear.
        if (f.sync_left_running) {
            EXPECT_TRUE(w.wait_for_setup_log()) << "the sync goes on alone";
        }
    }
}

TEST(StartFailures, UnresolvableFoldersCreateNothing) {
    StartWorld w;
    later_launch(w);
    // later_launch has just filled the data folder. Without removing it, the check below would
    // find the test's own folder and not one made by start.
    fs::remove_all(w.data_dir());
    w.shell.resources = fail("The resource folder is unknown");
    w.resolve_folders_again();
    ASSERT_FALSE(start(w.app));
    EXPECT_FALSE(fs::exists(w.root() / "xdg-data" / "com.quorlane.vondrel"));
    EXPECT_EQ(w.app.startup.with([](const Progress& p) { return p.step; }), "") << "the sequence never began";
}

TEST(StartFailures, NavigationIsAskedOnceEvenWhenRefused) {
    StartWorld w;
    later_launch(w);
    w.shell.main->navigate_result = fail("refused");
    ASSERT_FALSE(start(w.app));
    auto calls = w.window_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Only the beginning is compared, since the port differs from run to run.
    EXPECT_TRUE(calls[0].starts_with("navigate http://127.0.0.1:")) << calls[0];
}

// An engine that never answers: start waits out the readiness deadline, kills
// it and points at its log. Only run where the build's deadline is short.
TEST(StartFailures, AnEngineThatNeverAnswersIsKilledAndItsLogNamed) {
    // With a deadline of 10 s the test runs; with 60 s it is skipped, as it would have to wait all
    // that time.
    if (VONDREL_ENGINE_READY_TIMEOUT_S > 15) {
        GTEST_SKIP() << "the readiness deadline of this build is " << VONDREL_ENGINE_READY_TIMEOUT_S
                     << " s; the failure itself is covered by wait_until_ready's own tests";
    }
    StartWorld w;
    later_launch(w);
    // Replaces the working engine that later_launch installed.
    w.install_engine(EngineKind::Silent);
    auto result = start(w.app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The audio engine didn't start in time.\n\nDetails are in " + w.server_log().string());
    EXPECT_FALSE(w.app.server.running()) << "the engine was taken out and killed";
    // The engine's own record shows that it did run and was given the songs folder, so the failure
    // is a missing answer and not a failed launch.
    EXPECT_EQ(w.engine_record()["songs"], (w.root() / "songs").string()) << "it was started and logged";
    EXPECT_TRUE(w.window_calls().empty());
}

// Another program binds the engine's port before the engine does and answers
// the readiness probe: start refuses to show its page.
TEST(StartFailures, AnotherProgramOnTheEnginePortIsRefused) {
    StartWorld w;
    later_launch(w);
    w.install_engine(EngineKind::Decoy);
    auto result = start(w.app);
    const auto pid_file = w.app_dir() / "decoy.pid";
    // The other program is a separate process that outlives start, so the test waits for its pid
    // file in order to end it.
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    pid_t decoy = std::stoi(read_file(pid_file).value_or("0"));
    // Guards the kill below: pid 0 would signal the test's own process group, and 1 is the init
    // process. A missing or unreadable file gives 0 and stops here.
    ASSERT_GT(decoy, 1);
    ::kill(decoy, SIGKILL);

    // Checked only after the kill, because a failed ASSERT leaves the test at once and would leave
    // the other program running.
    ASSERT_FALSE(result);
    // The port is chosen at run time, so it is taken from the arguments the engine recorded.
    auto port = w.engine_record()["argv"][4].get<std::string>();
    EXPECT_EQ(result.error(), "Another program is listening on port " + port +
                                  "; the audio engine could not be reached safely.");
    EXPECT_FALSE(w.app.server.running()) << "the engine was taken out and killed";
    EXPECT_TRUE(w.window_calls().empty()) << "the window never left the setup page";
}
