// The start-up sequence from the folders to the editor: the later launch, the
// first launch with its songs-folder question, and the question's life.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bootstrap/engine.hpp"
#include "bootstrap/start.hpp"
#include "commands/songs_folder.hpp"
#include "core/files.hpp"
#include "support/start_world.hpp"

using namespace vondrel;
using namespace vondrel::test;
namespace fs = std::filesystem;

namespace {

Progress progress_of(App& app) {
    return app.startup.with([](const Progress& p) { return p; });
}

// The port of the one navigation among `calls`, or 0.
int navigated_port(const std::vector<std::string>& calls) {
    static const std::regex editor(R"(navigate http://127\.0\.0\.1:([0-9]{1,5})/)");
    std::smatch m;
    if (calls.empty() || !std::regex_match(calls.back(), m, editor)) return 0;
    return std::stoi(m[1]);
}

std::string exact_prefs(const fs::path& songs) {
    return "{\n  \"songs_dir\": \"" + songs.string() + "\"\n}";
}

}  // namespace

TEST(Start, LaterLaunchGoesStraightToTheEditor) {
    StartWorld w;
    // "Installed …" leaves a detail on the record that the engine step clears.
    w.install_uv({.transcript = "update.txt"});
    w.install_engine();
    w.make_env();
    const fs::path songs = w.root() / "Music" / "vondrel";  // deleted since the last run
    w.store_songs_dir(songs);

    auto result = w.start_and_check();
    ASSERT_TRUE(result) << result.error();

    auto calls = w.window_calls();
    ASSERT_EQ(calls.size(), 1u) << "one navigation, no question: " << nlohmann::json(calls).dump();
    int port = navigated_port(calls);
    ASSERT_NE(port, 0) << calls.back();
    EXPECT_TRUE(probe_once(static_cast<std::uint16_t>(port))) << "the editor's address is the engine's port";
    EXPECT_TRUE(w.app.server.running());

    auto launched = w.engine_record();
    EXPECT_EQ(launched["songs"], songs.string());
    EXPECT_EQ(launched["argv"], nlohmann::json({"--no-browser", "--log-level", "info", "--port",
                                                 std::to_string(port), "--exit-with-stdin"}));
    EXPECT_EQ(launched["cwd"], w.app_dir().string());
    EXPECT_TRUE(fs::is_directory(songs)) << "a stored folder that is gone is made again";

    auto p = progress_of(w.app);
    EXPECT_EQ(p.step, "engine");
    EXPECT_EQ(p.detail, "");
    EXPECT_FALSE(p.first_setup);
    EXPECT_TRUE(p.started.has_value());
    EXPECT_FALSE(p.error.has_value()) << "start reports through its result only";
    ASSERT_FALSE(p.took.empty());
    EXPECT_EQ(p.took.front().first, "check");
    EXPECT_FALSE(w.question().has_value());
    EXPECT_EQ(read_file(w.prefs_file()).value_or(""), exact_prefs(songs)) << "nothing new is stored";
    EXPECT_TRUE(fs::exists(w.setup_log()));
    EXPECT_EQ(w.update_checks(), 1) << "the update check starts once the editor is shown";

    w.app.server.take_and_kill();
    EXPECT_FALSE(w.app.server.running());
}

// The engine starts only once the folder is chosen and the sync is over,
// whichever comes first. The gated uv makes the interpreter only when it is
// let go, so an engine started early could not even be launched.
TEST(Start, FirstLaunchAsksAndStartsTheEngineAfterBothAnswerAndSync) {
    for (bool sync_first : {false, true}) {
        SCOPED_TRACE(sync_first ? "sync ends first" : "folder chosen first");
        StartWorld w;
        w.install_uv({.transcript = "first-setup.txt", .gated = true});
        w.install_engine();
        w.start_async();

        ASSERT_TRUE(w.wait_for_question());
        // The question is stored before the page is asked to show it.
        ASSERT_TRUE(eventually([&] { return !w.window_calls().empty(); }));
        const std::string suggestion = (w.home() / "vondrel").string();
        EXPECT_EQ(w.question(), suggestion);
        EXPECT_EQ(folder_prompt(w.app), nlohmann::json(suggestion));
        EXPECT_EQ(w.window_calls(), std::vector<std::string>{"eval askForSongsFolder(\"" + suggestion + "\")"});
        auto p = progress_of(w.app);
        EXPECT_TRUE(p.first_setup);
        EXPECT_EQ(p.step, "check");

        const fs::path chosen = w.root() / "Music" / "my songs";
        if (sync_first) {
            w.open_gate();
            ASSERT_TRUE(w.wait_for_setup_log());
            EXPECT_FALSE(w.start_done()) << "start waits for the folder";
            EXPECT_TRUE(w.question().has_value());
            EXPECT_FALSE(w.app.server.running());
            EXPECT_EQ(progress_of(w.app).step, "install") << "the sync's progress is kept";
            ASSERT_TRUE(use_songs_folder(w.app, chosen.string()));
        } else {
            ASSERT_TRUE(use_songs_folder(w.app, chosen.string()));
            ASSERT_TRUE(eventually([&] { return fs::exists(w.prefs_file()); }));
            EXPECT_EQ(read_file(w.prefs_file()).value_or(""), exact_prefs(chosen));
            EXPECT_FALSE(w.start_done()) << "start waits for the sync";
            EXPECT_FALSE(w.app.server.running());
            EXPECT_FALSE(fs::exists(w.server_log()));
            w.open_gate();
        }

        auto result = w.start_result();
        ASSERT_TRUE(result.has_value()) << "start did not end";
        ASSERT_TRUE(*result) << result->error();
        EXPECT_EQ(read_file(w.prefs_file()).value_or(""), exact_prefs(chosen));
        EXPECT_TRUE(fs::is_directory(chosen));
        EXPECT_EQ(w.engine_record()["songs"], chosen.string());
        EXPECT_FALSE(w.question().has_value());
        EXPECT_EQ(folder_prompt(w.app), nullptr);
        auto calls = w.window_calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_NE(navigated_port(calls), 0) << calls.back();
        EXPECT_TRUE(w.app.server.running());
        p = progress_of(w.app);
        EXPECT_EQ(p.step, "engine");
        EXPECT_TRUE(p.first_setup);
        std::vector<std::string> steps;
        for (const auto& [step, span] : p.took) steps.push_back(step);
        EXPECT_EQ(steps, (std::vector<std::string>{"check", "python", "download", "install"}))
            << "the sync's steps survive the wait for the folder";
    }
}

namespace {

// A window whose address cannot be read.
class AddresslessWindow : public FakeWindow {
public:
    Result<std::string> url() override { return fail("no address"); }
};

}  // namespace

// Only the setup page is asked; the question is open either way, since the
// page also fetches it when it loads.
TEST(Start, OnlyAPageThatIsNotTheEditorIsAsked) {
    struct Case {
        const char* name;
        const char* url;  // nullptr: no window; "": address unreadable
        bool asked;
    } cases[] = {
        {"setup page", "vondrel://localhost/index.html", true},
        {"secure page", "https://127.0.0.1:8000/", true},
        {"editor", "http://127.0.0.1:8000/", false},
        {"no main window", nullptr, false},
        {"address unreadable", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWorld w;
        w.install_uv();
        if (!c.url) {
            w.shell.has_main = false;
        } else if (!*c.url) {
            w.shell.main = std::make_shared<AddresslessWindow>();
        } else {
            w.shell.main->current_url = c.url;
        }
        w.start_async();
        ASSERT_TRUE(w.wait_for_question());
        EXPECT_EQ(w.question(), (w.home() / "vondrel").string());

        // Withdrawn: start ends with the message; the sync goes on alone.
        w.withdraw_question();
        auto result = w.start_result();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(*result);
        // Read once start has ended: the question is stored before the page is asked.
        std::vector<std::string> expected;
        if (c.asked) expected.push_back("eval askForSongsFolder(\"" + (w.home() / "vondrel").string() + "\")");
        EXPECT_EQ(w.window_calls(), expected);
        EXPECT_EQ(result->error(), "No songs folder was chosen");
        EXPECT_TRUE(w.wait_for_setup_log()) << "the sync left running still writes its log";
        EXPECT_FALSE(w.app.server.running());
    }
}

TEST(Start, AWithdrawnQuestionEndsWithTheTranslatedMessage) {
    StartWorld w;
    w.install_uv();
    w.use_german();
    w.start_async();
    ASSERT_TRUE(w.wait_for_question());
    w.withdraw_question();
    auto result = w.start_result();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), "Es wurde kein Songordner gewählt");
    EXPECT_FALSE(fs::exists(w.prefs_file()));
    EXPECT_TRUE(w.wait_for_setup_log());
}

// A question opened earlier (by nobody else in practice) is replaced, and its
// waiter is woken empty-handed.
TEST(Start, TheQuestionReplacesAnEarlierOne) {
    StartWorld w;
    w.install_uv();
    auto [old_sender, old_receiver] = make_oneshot<fs::path>();
    w.app.folder_prompt.with([&](std::optional<FolderQuestion>& q) {
        q = FolderQuestion{"/old/suggestion", std::move(old_sender)};
    });
    w.start_async();
    ASSERT_TRUE(eventually([&] { return w.question() == (w.home() / "vondrel").string(); }));
    EXPECT_EQ(old_receiver.recv(), std::nullopt);
    w.withdraw_question();
    ASSERT_TRUE(w.start_result().has_value());
    EXPECT_TRUE(w.wait_for_setup_log());
}

// Nothing is reported while the question is open, even though the sync has
// failed; the sync's own message comes once the folder is chosen.
TEST(Start, ASyncFailureWaitsForTheFolder) {
    StartWorld w;
    w.install_uv({.transcript = "failure.txt", .exit_code = 1});
    w.install_engine();
    w.start_async();
    ASSERT_TRUE(w.wait_for_question());
    ASSERT_TRUE(w.wait_for_setup_log());
    auto transcript = *read_file(fs::path(VONDREL_FIXTURES_DIR) / "uv-transcripts" / "failure.txt");
    ASSERT_TRUE(eventually([&] { return read_file(w.setup_log()).value_or("") == transcript; }));

    EXPECT_FALSE(w.start_done());
    EXPECT_TRUE(w.question().has_value());
    EXPECT_FALSE(progress_of(w.app).error.has_value());

    const fs::path chosen = w.root() / "songs";
    ASSERT_TRUE(use_songs_folder(w.app, chosen.string()));
    auto result = w.start_result();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);

    // The last twelve lines of uv's output.
    std::vector<std::string> lines;
    std::string line;
    for (char c : transcript) {
        if (c == '\n') lines.push_back(std::exchange(line, {}));
        else line += c;
    }
    std::string tail;
    for (std::size_t i = lines.size() - 12; i < lines.size(); ++i) tail += (tail.empty() ? "" : "\n") + lines[i];
    EXPECT_EQ(result->error(), "Setting up the audio engine failed:\n\n" + tail);
    EXPECT_EQ(read_file(w.prefs_file()).value_or(""), exact_prefs(chosen)) << "the folder is kept";
    EXPECT_FALSE(w.app.server.running());
    EXPECT_FALSE(fs::exists(w.server_log())) << "no engine was started";
    EXPECT_EQ(w.window_calls().size(), 1u) << "the question only; no navigation";
}

// A hand-edited songs folder that names no usable folder asks the question
// again; the member stays until the answer replaces it.
TEST(Start, AnEmptyOrRelativeSongsFolderAsksAgain) {
    for (const char* stored : {"", "relative/songs"}) {
        SCOPED_TRACE(stored);
        StartWorld w;
        w.install_uv();
        w.install_engine();
        w.store_songs_dir(stored);
        const std::string before = read_file(w.prefs_file()).value_or("");
        w.start_async();
        ASSERT_TRUE(w.wait_for_question());
        EXPECT_EQ(read_file(w.prefs_file()).value_or(""), before);
        const fs::path chosen = w.root() / "songs";
        ASSERT_TRUE(use_songs_folder(w.app, chosen.string()));
        w.open_gate();
        auto result = w.start_result();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(*result) << result->error();
        EXPECT_EQ(read_file(w.prefs_file()).value_or(""), exact_prefs(chosen));
        w.app.server.take_and_kill();
    }
}

// The answer cannot be stored: start ends with the store's own text.
TEST(Start, AnAnswerThatCannotBeStoredEndsWithTheStoresText) {
    struct Case {
        const char* name;
        bool resolvable;
        const char* expected;
    } cases[] = {
        {"no configuration folder", false, "No config folder"},
        {"configuration folder under a file", true, "Couldn't create {root}/a-file/config/com.quorlane.vondrel: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWorld w;
        w.install_uv();
        w.install_engine();
        if (c.resolvable) {
            ASSERT_TRUE(write_file(w.root() / "a-file", "x"));
            w.shell.config = w.root() / "a-file" / "config";
        } else {
            w.shell.config = fail("no configuration folder here");
        }
        w.start_async();
        ASSERT_TRUE(w.wait_for_question());
        const fs::path chosen = w.root() / "songs";
        ASSERT_TRUE(use_songs_folder(w.app, chosen.string()));
        auto result = w.start_result();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(*result);
        std::string expected = c.expected;
        if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, w.root().string());
        EXPECT_EQ(result->error(), expected);
        EXPECT_FALSE(w.app.server.running());
        EXPECT_TRUE(w.wait_for_setup_log());
    }
}
