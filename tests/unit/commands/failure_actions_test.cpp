// The failure view's two commands: starting again and the logs folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commands/handle_command.hpp"
#include "i18n/tr.hpp"
#include "unit/commands/command_fixture.hpp"

using namespace vondrel;
using test::Answers;
using test::make_call;

namespace {

// Each test gets its own application and folders from AppFixture, whose destructor ends the pool
// tasks and any engine left in Server.
struct FailureActionsTest : ::testing::Test, test::AppFixture {
    Answers call(const std::string& name) {
        Answers answers;
        EXPECT_TRUE(handle_command(app, make_call(name, Json::object(), answers))) << name;
        // The command may answer from a pool task, so the tasks are joined before the answers are
        // counted. Returning the collector by value is fine, as its copies share one list.
        shell.join_tasks();
        return answers;
    }
    // A fake xdg-open first on PATH that writes down its arguments.
    std::filesystem::path fake_xdg_open() {
        auto bin = tmp / "bin";
        EXPECT_TRUE(create_dir_all(bin));
        // The script writes to a temporary name and then renames it, so once xdg-open.args exists
        // its content is complete. "$0" is the script's own path, which puts the file beside it in
        // bin.
        EXPECT_TRUE(write_file(bin / "xdg-open",
                               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                               "mv \"$0.args.tmp\" \"$0.args\"\n"));
        EXPECT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
        return bin;
    }
};

}  // namespace

TEST_F(FailureActionsTest, TryAgainKillsTheEngineThenRestarts) {
    app.server.store(test::start_stubborn_engine());
    auto answers = call("restart_app");
    EXPECT_EQ(shell.restarts, 1);
    EXPECT_FALSE(app.server.running()) << "the engine is taken and killed before the restart";
    EXPECT_EQ(answers.count(), 0u) << "the page goes with the process: nothing answers";
}

TEST_F(FailureActionsTest, OpenLogsFolderHandsXdgOpenTheLogsFolder) {
    auto bin = fake_xdg_open();
    // The system folders stay on PATH because the script needs mv. The fake comes first and so is
    // found before a real xdg-open.
    test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    auto answer = call("open_logs_folder").only();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    const auto logs = engine_data() / "logs";
    EXPECT_TRUE(std::filesystem::is_directory(logs)) << "made when a failure came before it";
    // The command can answer before the started program has written its file, so the test polls
    // for it.
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(bin / "xdg-open.args"); }));
    // The script prints one argument per line, so this also proves that the folder was the only
    // argument.
    EXPECT_EQ(read_file(bin / "xdg-open.args").value_or(""), logs.string() + "\n");
}

TEST_F(FailureActionsTest, OpenLogsFolderAnswersWhyItCouldNot) {
    // No xdg-open at all.
    {
        // This folder is never created, so the lookup finds no program. The enclosing block
        // restores PATH before the second half.
        test::ScopedEnv path("PATH", (tmp / "empty").string());
        auto answer = call("open_logs_folder").only();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Couldn't open " + (engine_data() / "logs").string() +
                                      ": no program to open folders was found (xdg-open)");
    }
    // A data folder that cannot hold the logs folder, in German.
    use_german("msgid \"Couldn't open {path}: {error}\"\nmsgstr \"{path} konnte nicht geöffnet werden: {error}\"\n");
    // Drops the catalog that may be cached from the call above, so that the next command reads the
    // German one.
    reset_catalog(app);
    // The first call made logs as a folder, and it has to go before a file can take its name.
    std::filesystem::remove_all(engine_data() / "logs");
    ASSERT_TRUE(write_file(engine_data() / "logs", "a file where the folder belongs"));
    auto answer = call("open_logs_folder").only();
    ASSERT_FALSE(answer);
    // rfind with position 0 tests for a prefix. What follows is the system's own reason, which is
    // left open.
    EXPECT_EQ(answer.error().rfind((engine_data() / "logs").string() + " konnte nicht geöffnet werden: ", 0), 0u)
        << answer.error();
}
