// What a window shows when its page went away: the decision after a dead web
// process, and the failure view every such failure ends in.
#include "bootstrap/window_recovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "bootstrap/engine.hpp"
#include "bootstrap/progress.hpp"
#include "core/child.hpp"
#include "support/fake_shell.hpp"
#include "support/listener.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

TEST(Recovery, TheEditorComesBackOnlyWhileItsEngineAnswers) {
    struct Case {
        const char* url;
        bool allowed, engine;
        Recovery expected;
    };
    const Case cases[] = {
        {"vondrel://localhost/index.html", true, false, Recovery::reload_setup_page},
        {"vondrel://localhost/index.html", true, true, Recovery::reload_setup_page},
        {"http://127.0.0.1:43117/", true, true, Recovery::reload_editor},
        {"http://127.0.0.1:43117/?song=a", true, false, Recovery::show_failure},
        {"http://127.0.0.1:43117/", false, true, Recovery::show_failure},
        {"vondrel://localhost/index.html", false, true, Recovery::show_failure},
        {"http://localhost:43117/", true, true, Recovery::reload_setup_page},
        {"https://127.0.0.1:43117/", true, true, Recovery::reload_setup_page},
        {"", true, true, Recovery::reload_setup_page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recovery_after_crash(c.url, c.allowed, c.engine), c.expected)
            << c.url << " allowed=" << c.allowed << " engine=" << c.engine;
    }
}

TEST(Recovery, OnlyALoopbackPortMakesAnEditorAddress) {
    EXPECT_EQ(editor_port("http://127.0.0.1:43117/"), 43117);
    EXPECT_EQ(editor_port("http://127.0.0.1:43117?song=a"), 43117);
    EXPECT_EQ(editor_port("http://127.0.0.1:8000"), 8000);
    for (const char* other : {"http://127.0.0.1:/", "http://127.0.0.1:0/", "http://127.0.0.1:70000/",
                              "http://127.0.0.1:80x/", "http://127.0.0.10:80/", "vondrel://localhost/index.html", ""}) {
        EXPECT_FALSE(editor_port(other)) << other;
    }
}

namespace {

// Holds an App on a FakeShell whose data folder lies in a temporary directory. The tests report a
// page failure, then compare the calls made on the window and the error left in the start-up
// record. The members depend on their order: app_ is built with shell_, and logs_ is derived from
// tmp_.
class WindowRecoveryTest : public ::testing::Test {
protected:
    WindowRecoveryTest() {
        shell_.data = tmp_.path() / "data";
        // The folders have to be resolved again here, after the data path is set, because app_ was
        // built before this body ran.
        app_.folders = resolve_folders(app_.config, shell_);
    }

    nlohmann::json record() {
        return app_.startup.with([](const Progress& p) { return p.to_json(); });
    }
    // Waits for the pool tasks first, since the decision after a crash is made on one of them.
    // Taking the calls also empties the list, so each check sees just what happened since the
    // previous one. Tests call this before error(), so that the record is final when they read it.
    std::vector<std::string> calls() {
        shell_.join_tasks();
        return shell_.main->take_calls();
    }
    // Gives an empty string when the record holds no error, so a search in it fails cleanly
    // instead of throwing on a null.
    std::string error() {
        auto e = record()["error"];
        return e.is_string() ? e.get<std::string>() : std::string();
    }

    test::TempDir tmp_;
    test::FakeShell shell_;
    App app_{app_config(), shell_};
    const std::string logs_ = (tmp_.path() / "data" / "com.quorlane.vondrel" / "logs").string();
    const std::vector<std::string> to_setup_page_ = {"navigate vondrel://localhost/index.html"};
};

}  // namespace

// Both texts must lead the user to the logs, but the audio engine may be mentioned only when it is
// the engine that is gone.
TEST_F(WindowRecoveryTest, TheFailureMessageNamesTheLogsFolder) {
    const fs::path logs = "/home/ann/.local/share/com.quorlane.vondrel/logs";
    for (bool engine_gone : {true, false}) {
        std::string text = crash_message(app_, logs, engine_gone);
        EXPECT_NE(text.find(logs.string()), std::string::npos) << text;
        EXPECT_EQ(text.find("audio engine") != std::string::npos, engine_gone) << text;
    }
}

TEST_F(WindowRecoveryTest, ACrashWithReloadsLeftBringsTheSetupPageBack) {
    page_crashed(app_, PageCrash{"main", "vondrel://localhost/index.html", "it crashed", true});
    EXPECT_EQ(calls(), to_setup_page_);
    EXPECT_TRUE(record()["error"].is_null());
}

TEST_F(WindowRecoveryTest, TheEditorComesBackWhileTheEngineInServerAnswers) {
    auto port = free_port();
    ASSERT_TRUE(port);
    // Answers the readiness probe as the engine does: HTTP/1.1 200 for /api/projects.
    auto engine = spawn(SpawnOptions{
        .program = "python3",
        .args = {"-m", "http.server", std::to_string(*port), "--bind", "127.0.0.1", "--protocol", "HTTP/1.1",
                 "--directory", std::string(VONDREL_SOURCE_DIR) + "/tests/shell/pages"},
        .in = Stdio::null(),
        .out = Stdio::null(),
        .err = Stdio::null(),
    });
    ASSERT_TRUE(engine) << engine.error();
    app_.server.store(std::move(*engine));
    // The process exists before it listens. Without this wait the probe could come too early and
    // the test would end in the failure view.
    ASSERT_TRUE(test::wait_for_listener(*port));

    const std::string editor = "http://127.0.0.1:" + std::to_string(*port) + "/?song=a";
    page_crashed(app_, PageCrash{"main", editor, "it exceeded its memory limit", true});
    // The full address comes back, with its query, so the song that was open is opened again.
    EXPECT_EQ(calls(), std::vector<std::string>{"navigate " + editor});
    EXPECT_TRUE(record()["error"].is_null());
    app_.server.take_and_kill();
}

// Reloads are allowed here, so it is the missing engine alone that turns an editor address into a
// failure. The failure view is the setup page with an error in the record, which is why the
// navigation looks the same as a plain reload and the error has to be checked too.
TEST_F(WindowRecoveryTest, TheEditorWithoutItsEngineEndsInTheFailureView) {
    // Nothing in Server: the engine was stopped or ended.
    page_crashed(app_, PageCrash{"main", "http://127.0.0.1:43117/", "it crashed", true});
    EXPECT_EQ(calls(), to_setup_page_);
    EXPECT_NE(error().find("audio engine no longer answers"), std::string::npos) << error();
    EXPECT_NE(error().find(logs_), std::string::npos) << error();
}

TEST_F(WindowRecoveryTest, ACrashWithoutReloadsLeftEndsInTheFailureView) {
    // An editor, a setup page and an empty address all end alike, because the false in PageCrash
    // is decisive before the address is looked at.
    for (const char* url : {"http://127.0.0.1:43117/", "vondrel://localhost/index.html", ""}) {
        page_crashed(app_, PageCrash{"main", url, "it crashed", false});
        EXPECT_EQ(calls(), to_setup_page_) << url;
        EXPECT_NE(error().find("keeps stopping"), std::string::npos) << error();
        EXPECT_NE(error().find(logs_), std::string::npos) << error();
    }
}

TEST_F(WindowRecoveryTest, AnEditorThatDidNotLoadSaysWhy) {
    // The last field is the HTTP status. With 404 the engine did answer, so the message names the
    // answer and the address.
    page_not_loaded(app_, PageLoadFailure{"main", "http://127.0.0.1:43117/x", "404 Not Found", 404});
    EXPECT_EQ(calls(), to_setup_page_);
    // Compares the first line only, as the logs folder is named further down in the text.
    EXPECT_EQ(error().substr(0, error().find('\n')),
              "The editor didn't load: the engine answered 404 Not Found for http://127.0.0.1:43117/x");
    EXPECT_NE(error().find(logs_), std::string::npos) << error();

    // Status 0 means that no HTTP answer came, so the reason is shown as it is, without the
    // address.
    page_not_loaded(app_,
                    PageLoadFailure{"main", "http://127.0.0.1:43117/", "Could not connect: Connection refused", 0});
    EXPECT_EQ(calls(), to_setup_page_);
    EXPECT_EQ(error().substr(0, error().find('\n')), "The editor didn't load: Could not connect: Connection refused");
    EXPECT_TRUE(record()["hint"].is_null()) << "a refused connection to the engine is no network trouble";
}

TEST_F(WindowRecoveryTest, ARestartThatFailedShowsItsReason) {
    restart_failed(app_, "Couldn't restart /opt/vondrel/bin/vondrel: No such file or directory");
    EXPECT_EQ(calls(), to_setup_page_);
    // The whole text is compared: unlike the crash messages, this one gets nothing added to it.
    EXPECT_EQ(error(), "Couldn't restart /opt/vondrel/bin/vondrel: No such file or directory");
}

TEST_F(WindowRecoveryTest, WithoutAThreadToDecideOnTheFailureViewSaysWhy) {
    // Makes the fake shell refuse background work. The decision can't be made then, so even a
    // crash that would allow a reload ends in the failure view, with the shell's reason as the
    // error.
    shell_.no_threads = "Couldn't start a background worker: Resource temporarily unavailable";
    page_crashed(app_, PageCrash{"main", "vondrel://localhost/index.html", "it crashed", true});
    EXPECT_EQ(calls(), to_setup_page_);
    EXPECT_EQ(error(), shell_.no_threads);

    // Clears the first error, so that the last check proves that page_not_loaded set it again.
    app_.startup.with([](Progress& p) { p.error.reset(); });
    page_not_loaded(app_, PageLoadFailure{"main", "http://127.0.0.1:43117/x", "404 Not Found", 404});
    EXPECT_EQ(calls(), to_setup_page_);
    EXPECT_EQ(error(), shell_.no_threads);
}
