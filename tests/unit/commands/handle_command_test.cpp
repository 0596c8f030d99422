#include <gtest/gtest.h>

#include "commands/handle_command.hpp"
#include "commands/page_commands.hpp"
#include "prefs/prefs.hpp"
#include "unit/commands/command_fixture.hpp"

using namespace vondrel;
using test::Answers;
using test::make_call;

namespace {

struct CommandTest : ::testing::Test, test::AppFixture {
    // Calls `name` and waits for every task it started.
    Answers call(const std::string& name, Json args = Json::object()) {
        Answers answers;
        EXPECT_TRUE(handle_command(app, make_call(name, std::move(args), answers))) << name;
        shell.join_tasks();
        return answers;
    }
};

}  // namespace

TEST_F(CommandTest, NamesThatAreNoCommandAreLeftToTheBridge) {
    for (const std::string name : {"Translations", "TRANSLATIONS", "pick-folder", "pickFolder", "set_gpu ",
                                   " gpu_status", "", "handle_command", "reveal", "switch_songs_folder"}) {
        Answers answers;
        EXPECT_FALSE(handle_command(app, make_call(name, {{"path", "/x"}, {"start", "/"}, {"enabled", true}},
                                                   answers)))
            << name;
        shell.join_tasks();
        EXPECT_EQ(answers.count(), 0u) << name;
    }
    EXPECT_TRUE(pickers().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(CommandTest, BadArgumentsAreRefusedBeforeAnythingRuns) {
    struct Case {
        std::string command, arg;
        Json args;
    };
    std::vector<Case> cases;
    for (const auto& [command, arg] : std::vector<std::pair<std::string, std::string>>{
             {"use_songs_folder", "path"}, {"pick_folder", "start"}, {"set_gpu", "enabled"}}) {
        bool wants_bool = arg == "enabled";
        cases.push_back({command, arg, Json::object()});
        cases.push_back({command, arg, {{arg, nullptr}}});
        cases.push_back({command, arg, {{arg, 1}}});
        cases.push_back({command, arg, {{arg, Json::array({"/x"})}}});
        cases.push_back({command, arg, {{arg, {{"a", 1}}}}});
        cases.push_back({command, arg, {{arg, wants_bool ? Json("true") : Json(true)}}});
        cases.push_back({command, arg, {{"other", wants_bool ? Json(true) : Json("/x")}}});
        cases.push_back({command, arg, Json::array()});
        cases.push_back({command, arg, nullptr});
    }
    auto receiver = open_question("/suggested");
    for (const auto& c : cases) {
        Answers answers;
        EXPECT_TRUE(handle_command(app, make_call(c.command, c.args, answers)));
        // The refusal is immediate, not left to a task.
        auto all = answers.list();
        ASSERT_EQ(all.size(), 1u) << c.command << " " << c.args.dump();
        ASSERT_FALSE(all[0]) << c.command << " " << c.args.dump();
        EXPECT_NE(all[0].error().find("invalid args `" + c.arg + "` for command `" + c.command + "`"),
                  std::string::npos)
            << all[0].error();
    }
    shell.join_tasks();
    EXPECT_TRUE(pickers().empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(question_open());
    EXPECT_FALSE(prefs_text());
}

TEST_F(CommandTest, CommandsWithoutArgumentsIgnoreWhateverIsPassed) {
    EXPECT_EQ(call("gpu_status", {{"enabled", "yes"}}).only(), Json(nullptr));
    EXPECT_EQ(call("folder_prompt", Json::array()).only(), Json(nullptr));
}

TEST_F(CommandTest, InlineCommandsAnswerBeforeReturning) {
    app.startup.with([](Progress& p) { p.detail = "Fetching numpy"; });
    std::vector<std::string> inline_commands;
    for (const auto& command : page_commands()) {
        if (command.runs == Runs::inline_now) inline_commands.emplace_back(command.name);
    }
    EXPECT_EQ(inline_commands, (std::vector<std::string>{"folder_prompt", "language_changed", "startup_progress",
                                                         "translations", "use_songs_folder"}));
    for (const auto& name : inline_commands) {
        Answers answers;
        EXPECT_TRUE(handle_command(app, make_call(name, {{"path", (tmp / "s").string()}}, answers)));
        EXPECT_EQ(answers.count(), 1u) << name;
    }
    Answers progress;
    handle_command(app, make_call("startup_progress", Json::object(), progress));
    EXPECT_EQ(progress.only()->at("detail"), "Fetching numpy");
}

TEST_F(CommandTest, TranslationsForAnEnglishUser) {
    EXPECT_EQ(call("translations").only()->dump(), R"({"language":"en","messages":{}})");
}

TEST_F(CommandTest, FolderPromptFollowsTheQuestion) {
    EXPECT_EQ(call("folder_prompt").only(), Json(nullptr));
    auto receiver = open_question("/home/u/vondrel");
    EXPECT_EQ(call("folder_prompt").only(), Json("/home/u/vondrel"));
    EXPECT_EQ(call("folder_prompt").only(), Json("/home/u/vondrel"));  // still open
    auto songs = (tmp / "songs").string();
    EXPECT_EQ(call("use_songs_folder", {{"path", songs}}).only(), Json(nullptr));
    EXPECT_EQ(receiver.recv(), std::filesystem::path(songs));
    EXPECT_EQ(call("folder_prompt").only(), Json(nullptr));
}

TEST_F(CommandTest, UseSongsFolderAnswersItsFailureText) {
    EXPECT_EQ(call("use_songs_folder", {{"path", "songs"}}).only(), Result<Json>(fail("Pick a full folder path")));
    EXPECT_EQ(call("use_songs_folder", {{"path", (tmp / "s").string()}}).only(),
              Result<Json>(fail("Not waiting for a folder")));
}

TEST_F(CommandTest, LanguageChangedInstallsAFreshMenu) {
    EXPECT_EQ(call("language_changed").only(), Json(nullptr));
    EXPECT_EQ(shell.menus.size(), 1u);
    shell.menu_result = fail("Failed to set the menu bar");
    EXPECT_EQ(call("language_changed").only(), Result<Json>(fail("Failed to set the menu bar")));
    EXPECT_EQ(shell.menus.size(), 1u);
}

TEST_F(CommandTest, PoolCommandsRunOffTheCallingThreadAndAnswerOnce) {
    auto chosen = tmp / "chosen";
    answer_picker_with_path(chosen);
    Answers pick;
    EXPECT_TRUE(handle_command(app, make_call("pick_folder", {{"start", tmp.path().string()}}, pick)));
    // The switch opens a picker too: let this one take the queued answer first.
    shell.join_tasks();
    Answers change, gpu, set;
    EXPECT_TRUE(handle_command(app, make_call("change_songs_folder", Json::object(), change)));
    EXPECT_TRUE(handle_command(app, make_call("gpu_status", Json::object(), gpu)));
    EXPECT_TRUE(handle_command(app, make_call("set_gpu", {{"enabled", true}}, set)));
    shell.join_tasks();

    EXPECT_EQ(pick.only(), Json(chosen.string()));
    EXPECT_EQ(change.only(), Json(nullptr));  // picker cancelled: nothing changed
    EXPECT_EQ(gpu.only(), Json(nullptr));
    EXPECT_EQ(set.only(), Json(false));  // the dialog was closed
    auto threads = shell.dialog_threads();
    ASSERT_FALSE(threads.empty());
    for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(CommandTest, PickFolderAnswersNullWhenNothingUsableWasChosen) {
    answer_picker(std::nullopt);
    answer_picker(FolderChoice{.path = std::nullopt, .uri = "smb://server/share"});
    EXPECT_EQ(call("pick_folder", {{"start", ""}}).only(), Json(nullptr));
    EXPECT_EQ(call("pick_folder", {{"start", ""}}).only(), Json(nullptr));
}

TEST_F(CommandTest, PoolWorkThatFailsStillAnswersOnce) {
    shell.break_dialogs = true;
    EXPECT_EQ(call("pick_folder", {{"start", "/"}}).only(), Json(nullptr));
    EXPECT_EQ(call("change_songs_folder").only(), Json(nullptr));
    EXPECT_EQ(call("set_gpu", {{"enabled", true}}).only(),
              Result<Json>(fail("the task failed to complete: dialog broke")));
    EXPECT_EQ(shell.restarts, 0);
}

TEST_F(CommandTest, PoolWorkThatThrowsAnythingStillAnswersOnce) {
    shell.break_dialogs_oddly = true;
    EXPECT_EQ(call("pick_folder", {{"start", "/"}}).only(), Json(nullptr));
    EXPECT_EQ(call("set_gpu", {{"enabled", true}}).only(),
              Result<Json>(fail("the task failed to complete: unknown exception")));
    EXPECT_EQ(shell.restarts, 0);
}

TEST_F(CommandTest, PoolWorkThatIsLostStillAnswersOnce) {
    shell.drop_tasks = true;
    EXPECT_EQ(call("pick_folder", {{"start", "/"}}).only(), Json(nullptr));
    EXPECT_EQ(call("change_songs_folder").only(), Json(nullptr));
    EXPECT_EQ(call("gpu_status").only(), Json(nullptr));
    EXPECT_EQ(call("set_gpu", {{"enabled", true}}).only(),
              Result<Json>(fail("the task was dropped before it completed")));
    shell.drop_tasks = false;

    // Every pool command answers what the table says when its work is lost.
    shell.drop_tasks = true;
    for (const auto& command : page_commands()) {
        if (command.runs != Runs::on_pool) continue;
        auto answer = call(std::string(command.name), {{"start", "/"}, {"enabled", true}}).only();
        if (command.if_lost == IfLost::answer_null) {
            EXPECT_EQ(answer, Json(nullptr)) << command.name;
        } else {
            EXPECT_EQ(answer, Result<Json>(fail("the task was dropped before it completed"))) << command.name;
        }
    }
    shell.drop_tasks = false;
    EXPECT_EQ(shell.restarts, 0);

    shell.refuse_tasks = true;
    EXPECT_EQ(call("gpu_status").only(), Json(nullptr));
    auto refused = call("set_gpu", {{"enabled", true}}).only();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("no thread for the task"), std::string::npos) << refused.error();
    EXPECT_TRUE(messages().empty());
}

TEST_F(CommandTest, SetGpuConfirmedRestartsWithoutAnAnswer) {
    app.server.store(test::start_stubborn_engine());
    answer_message(0);
    auto answers = call("set_gpu", {{"enabled", true}});
    EXPECT_EQ(answers.count(), 0u);
    EXPECT_EQ(shell.restarts, 1);
    EXPECT_FALSE(app.server.running());
    EXPECT_EQ(Json::parse(prefs_text().value_or("null")), Json::parse(R"({"gpu":true})"));
}

TEST_F(CommandTest, ChangeSongsFolderConfirmedRestartsWithoutAnAnswer) {
    answer_picker_with_path(tmp / "new");
    answer_message(0);
    auto answers = call("change_songs_folder");
    EXPECT_EQ(answers.count(), 0u);
    EXPECT_EQ(shell.restarts, 1);
    EXPECT_EQ(songs_folder_pref(app), tmp / "new");
}
