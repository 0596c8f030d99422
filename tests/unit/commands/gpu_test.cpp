#include <gtest/gtest.h>

#include <thread>

#include "commands/gpu.hpp"
#include "unit/commands/command_fixture.hpp"

using namespace vondrel;

namespace {

struct GpuTest : ::testing::Test, test::AppFixture {};

const char* kGpuText =
    "vondrel will restart and download graphics card support for separating songs: about 2 GB, once. It takes a "
    "few minutes on a fast connection.\n\nSongs separate several times faster on most NVIDIA cards. You can "
    "switch back in Settings.";

}  // namespace

TEST(GpuDetection, ReportsNoCardOnceForTheWholeProcess) {
    const std::optional<Gpu>* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &nvidia_gpu(); });
    for (auto& t : threads) t.join();
    for (auto* result : seen) {
        EXPECT_EQ(result, &nvidia_gpu());
        EXPECT_FALSE(result->has_value());
    }
    EXPECT_EQ(gpu_status_answer(nvidia_gpu()), Json(nullptr));
}

TEST(GpuDetection, ADetectedCardIsAnsweredWithItsKeysInOrder) {
    Gpu card{.name = "NVIDIA GeForce RTX 4070", .supported = true, .driver_ok = false};
    EXPECT_EQ(gpu_status_answer(card).dump(),
              R"({"card":"NVIDIA GeForce RTX 4070","driver_ok":false,"enabled":false,"supported":true})");
}

TEST_F(GpuTest, SwitchingOffChangesNothingAndShowsNothing) {
    EXPECT_EQ(set_gpu(app, false), Result<bool>(false));
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(prefs_text());
}

TEST_F(GpuTest, DecliningAnswersFalseAndKeepsEverything) {
    app.server.store(test::start_stubborn_engine());
    for (std::optional<int> button : {std::optional<int>(1), std::optional<int>()}) {
        answer_message(button);
        EXPECT_EQ(set_gpu(app, true), Result<bool>(false));
    }
    auto boxes = messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Info);
    EXPECT_EQ(boxes[0].message, kGpuText);
    EXPECT_EQ(boxes[0].title, "Graphics card");
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"Download and restart", "Cancel"}));
    EXPECT_FALSE(prefs_text());
    EXPECT_TRUE(app.server.running());
    EXPECT_EQ(shell.restarts, 0);
}

TEST_F(GpuTest, ConfirmingStoresTheChoiceStopsTheEngineAndRestarts) {
    ASSERT_TRUE(create_dir_all(prefs_file().parent_path()));
    ASSERT_TRUE(write_file(prefs_file(), R"({"songs_dir":"/s","zoom":2})"));
    Child engine = test::start_stubborn_engine();
    pid_t pid = engine.pid();
    app.server.store(std::move(engine));
    answer_message(0);
    EXPECT_THROW((void)set_gpu(app, true), test::Restarted);
    EXPECT_EQ(Json::parse(prefs_text().value_or("null")), Json::parse(R"({"gpu":true,"songs_dir":"/s","zoom":2})"));
    EXPECT_TRUE(test::process_gone(pid));
    EXPECT_EQ(shell.restarts, 1);
}

TEST_F(GpuTest, AChoiceThatCannotBeStoredIsAnsweredAndNothingRestarts) {
    shell.config = fail("no config home");
    resolve_folders_again();
    app.server.store(test::start_stubborn_engine());
    answer_message(0);
    EXPECT_EQ(set_gpu(app, true), Result<bool>(fail("No config folder")));
    EXPECT_EQ(messages().size(), 1u);  // the confirmation only
    EXPECT_TRUE(app.server.running());
    EXPECT_EQ(shell.restarts, 0);
}
