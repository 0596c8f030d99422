#include <gtest/gtest.h>

#include <sys/stat.h>

#include "prefs/prefs.hpp"
#include "commands/songs_folder.hpp"
#include "core/open_folder.hpp"
#include "unit/commands/command_fixture.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

struct SongsFolderTest : ::testing::Test, test::AppFixture {};

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

const char* kSwitchText =
    "New songs will be saved in:\n{picked}\n\nSongs already in {current} stay there; move them into the new "
    "folder yourself to keep them in the library.\n\nvondrel restarts to switch.";

std::string switch_text(const std::string& picked, const std::string& current) {
    std::string text = kSwitchText;
    text.replace(text.find("{picked}"), 8, picked);
    text.replace(text.find("{current}"), 9, current);
    return text;
}

}  // namespace

// ---- use_songs_folder ----

TEST_F(SongsFolderTest, PathsThatAreNotAbsoluteAreRefusedAndTheQuestionStaysOpen) {
    auto receiver = open_question("/suggested");
    for (const std::string path : {"", "   ", "\n", "songs", "./songs", "~/songs", "~", "  ~/Music ", "..\\x"}) {
        EXPECT_EQ(use_songs_folder(app, path), Status(fail("Pick a full folder path"))) << "'" << path << "'";
    }
    EXPECT_TRUE(question_open());
    EXPECT_FALSE(fs::exists("~")) << "a tilde path must never be created relative to the working folder";
}

TEST_F(SongsFolderTest, TrimsBlanksAndNewlinesBeforeCreatingAndSending) {
    auto receiver = open_question("/suggested");
    auto folder = tmp / "my songs";
    ASSERT_TRUE(use_songs_folder(app, "  \t" + folder.string() + " \n"));
    EXPECT_TRUE(is_folder(folder));
    EXPECT_EQ(receiver.recv(), folder);
    EXPECT_FALSE(question_open());
    EXPECT_FALSE(fs::exists(folder.string() + " ")) << "the untrimmed path must not be created";
}

TEST_F(SongsFolderTest, CreatesEveryMissingParent) {
    auto receiver = open_question("/suggested");
    auto folder = tmp / "a" / "b" / "c";
    ASSERT_TRUE(use_songs_folder(app, folder.string()));
    EXPECT_TRUE(is_folder(folder));
    EXPECT_EQ(receiver.recv(), folder);
}

TEST_F(SongsFolderTest, AnExistingFolderIsFine) {
    auto receiver = open_question("/suggested");
    ASSERT_TRUE(use_songs_folder(app, tmp.path().string()));
    EXPECT_EQ(receiver.recv(), tmp.path());
}

TEST_F(SongsFolderTest, ALinkToAPlaceThatDoesNotExistIsToldAsSuch) {
    // A songs folder, or a folder above it, on a drive that is not mounted.
    fs::create_symlink(tmp / "media" / "usb", tmp / "usb");
    fs::create_symlink(tmp / "media" / "usb" / "songs", tmp / "songs");
    const std::pair<fs::path, fs::path> cases[] = {
        {tmp / "songs", tmp / "songs"},
        {tmp / "usb" / "vondrel" / "songs", tmp / "usb"},
    };
    for (const auto& [folder, link] : cases) {
        auto receiver = open_question("/suggested");
        auto used = use_songs_folder(app, folder.string());
        ASSERT_FALSE(used) << folder;
        EXPECT_EQ(used.error(), "Can't use " + folder.string() + ": " + link.string() +
                                    " is a link to a place that does not exist (" +
                                    fs::read_symlink(link).string() + ")");
        EXPECT_TRUE(question_open());
    }
}

TEST_F(SongsFolderTest, AFolderThatCannotBeMadeIsReportedWithTheSystemsText) {
    auto receiver = open_question("/suggested");
    auto file = tmp / "file";
    ASSERT_TRUE(write_file(file, "x"));
    struct Case {
        std::string path;
        std::string error;
    };
    // A NUL byte would make the folder created differ from the path sent on;
    // it is shown as the replacement character.
    std::string with_nul = (tmp / "a").string() + std::string(1, '\0') + "b";
    for (const auto& c : {Case{file.string(), "File exists"}, Case{(file / "sub").string(), "Not a directory"},
                          Case{with_nul, "Invalid argument"}}) {
        std::string shown = c.path == with_nul ? (tmp / "a").string() + "\xEF\xBF\xBD" "b" : c.path;
        EXPECT_EQ(use_songs_folder(app, c.path), Status(fail("Can't use " + shown + ": " + c.error)));
    }
    EXPECT_TRUE(question_open());
    EXPECT_FALSE(fs::exists(tmp / "a"));
}

TEST_F(SongsFolderTest, WithoutAQuestionTheFolderIsStillMade) {
    auto folder = tmp / "made";
    EXPECT_EQ(use_songs_folder(app, folder.string()), Status(fail("Not waiting for a folder")));
    EXPECT_TRUE(is_folder(folder));
}

TEST_F(SongsFolderTest, WhenTheStartUpNoLongerWaitsTheQuestionIsGone) {
    {
        auto receiver = open_question("/suggested");
    }
    EXPECT_EQ(use_songs_folder(app, (tmp / "x").string()), Status(fail("sending on a closed channel")));
    EXPECT_FALSE(question_open());
}

TEST_F(SongsFolderTest, TranslatesItsOwnTextsButNeverTheTwoChannelTexts) {
    use_german(
        "msgid \"Pick a full folder path\"\nmsgstr \"Gib einen vollständigen Ordnerpfad an\"\n\n"
        "msgid \"Can't use {path}: {error}\"\nmsgstr \"{path} geht nicht: {error}\"\n\n"
        "msgid \"Not waiting for a folder\"\nmsgstr \"Warte auf keinen Ordner\"\n");
    EXPECT_EQ(use_songs_folder(app, "x"), Status(fail("Gib einen vollständigen Ordnerpfad an")));
    auto file = tmp / "file";
    ASSERT_TRUE(write_file(file, "x"));
    EXPECT_EQ(use_songs_folder(app, file.string()), Status(fail(file.string() + " geht nicht: File exists")));
    EXPECT_EQ(use_songs_folder(app, (tmp / "d").string()), Status(fail("Not waiting for a folder")));
}

// ---- choose_folder ----

TEST_F(SongsFolderTest, ThePickerOpensAtTheStartItsParentOrItsDefault) {
    auto existing = tmp / "existing";
    ASSERT_TRUE(create_dir_all(existing));
    ASSERT_TRUE(write_file(tmp / "file", "x"));
    struct Case {
        std::string start;
        std::optional<fs::path> opens_at;
    };
    for (const auto& c : {
             Case{existing.string(), existing},
             Case{(existing / "missing").string(), existing},
             Case{(existing / "missing").string() + "/", existing},
             Case{(existing / "missing" / "deeper").string(), std::nullopt},
             Case{(tmp / "file").string(), tmp.path()},
             Case{"", std::nullopt},
             Case{"/", fs::path("/")},
         }) {
        choose_folder(app, c.start);
        auto shown = pickers();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().first, "Where should vondrel keep your songs?");
        EXPECT_EQ(shown.back().second, c.opens_at) << "start '" << c.start << "'";
    }
}

TEST_F(SongsFolderTest, TheChoiceIsKeptByteForByte) {
    answer_picker_with_path("/home/u/Mus\xff" "ic");
    EXPECT_EQ(choose_folder(app, "/"), fs::path("/home/u/Mus\xff" "ic"));
    answer_picker(FolderChoice{.path = std::nullopt, .uri = "file:///home/u/My%20Songs"});
    EXPECT_EQ(choose_folder(app, "/"), fs::path("/home/u/My Songs"));
    answer_picker(FolderChoice{.path = std::nullopt, .uri = "sftp://host/x"});
    EXPECT_EQ(choose_folder(app, "/"), std::nullopt);
    answer_picker(std::nullopt);
    EXPECT_EQ(choose_folder(app, "/"), std::nullopt);
}

// A home folder named in a legacy encoding: the page shows the name as the
// file system displays it, and what it sends back leads to the real folder,
// never to a look-alike one made of the replacement characters.
TEST_F(SongsFolderTest, FoldersThePageCannotCarryAreKeptByTheShell) {
    const fs::path home = tmp / "J\xF6rg";
    const std::string home_shown = (tmp / "J\xEF\xBF\xBDrg").string();
    ASSERT_TRUE(create_dir_all(home));
    struct Case {
        const char* why;
        std::optional<fs::path> picked;  // the picker's answer, when the user browses
        fs::path expected;
        std::string shown;
    };
    const Case cases[] = {
        {"the suggestion", std::nullopt, home / "vondrel", home_shown + "/vondrel"},
        {"a picked folder", home / "M\xFCsik", home / "M\xFCsik", home_shown + "/M\xEF\xBF\xBDsik"},
        {"a picked UTF-8 folder", tmp / "Lieder", tmp / "Lieder", (tmp / "Lieder").string()},
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = make_oneshot<fs::path>();
        app.folder_prompt.with([&](std::optional<FolderQuestion>& q) {
            q = folder_question(home / "vondrel", std::move(sender));
        });
        std::string text = folder_prompt(app).get<std::string>();
        EXPECT_EQ(text, home_shown + "/vondrel") << c.why;
        if (c.picked) {
            answer_picker_with_path(*c.picked);
            auto picked = pick_folder_for_page(app, text);
            // At the real suggestion, made by the first case.
            EXPECT_EQ(pickers().back().second, home / "vondrel") << c.why;
            ASSERT_TRUE(picked) << c.why;
            text = *picked;
        }
        EXPECT_EQ(text, c.shown) << c.why;
        ASSERT_TRUE(use_songs_folder(app, text)) << c.why;
        EXPECT_EQ(receiver.recv(), c.expected) << c.why;
        EXPECT_TRUE(is_folder(c.expected)) << c.why;
    }
    EXPECT_FALSE(fs::exists(home_shown)) << "no look-alike folder";
}

// ---- switch_songs_folder ----

TEST_F(SongsFolderTest, AConfirmedSwitchStoresTheFolderStopsTheEngineAndRestarts) {
    auto old_folder = tmp / "old";
    auto new_folder = tmp / "new";
    ASSERT_TRUE(create_dir_all(old_folder));
    ASSERT_TRUE(set_pref(app, "songs_dir", old_folder.string()));
    Child engine = test::start_stubborn_engine();
    pid_t pid = engine.pid();
    app.server.store(std::move(engine));
    answer_picker_with_path(new_folder);
    answer_message(0);

    EXPECT_THROW(switch_songs_folder(app), test::Restarted);

    EXPECT_EQ(shell.restarts, 1);
    EXPECT_EQ(songs_folder_pref(app), new_folder);
    EXPECT_FALSE(app.server.running());
    EXPECT_TRUE(test::process_gone(pid));
    auto shown = pickers();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, old_folder);
    auto boxes = messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Info);
    EXPECT_EQ(boxes[0].title, "Change songs folder");
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"Switch and restart", "Cancel"}));
    EXPECT_EQ(boxes[0].message, switch_text(new_folder.string(), old_folder.string()));
}

TEST_F(SongsFolderTest, CancellingOrClosingTheConfirmationStoresNothing) {
    ASSERT_TRUE(set_pref(app, "songs_dir", (tmp / "old").string()));
    auto before = prefs_text();
    app.server.store(test::start_stubborn_engine());
    for (std::optional<int> button : {std::optional<int>(1), std::optional<int>()}) {
        answer_picker_with_path(tmp / "new");
        answer_message(button);
        switch_songs_folder(app);
    }
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(prefs_text(), before);
    EXPECT_EQ(shell.restarts, 0);
    EXPECT_TRUE(app.server.running());
}

TEST_F(SongsFolderTest, PickingTheCurrentFolderOrNothingShowsNothingMore) {
    auto current = tmp / "current";
    ASSERT_TRUE(create_dir_all(current));
    ASSERT_TRUE(set_pref(app, "songs_dir", current.string()));
    auto before = prefs_text();
    answer_picker_with_path(current);
    switch_songs_folder(app);
    answer_picker(std::nullopt);
    switch_songs_folder(app);
    EXPECT_EQ(pickers().size(), 2u);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(prefs_text(), before);
}

TEST_F(SongsFolderTest, AnOpenFirstRunQuestionMeansNothingAtAll) {
    auto receiver = open_question("/suggested");
    answer_picker_with_path(tmp / "new");
    answer_message(0);
    switch_songs_folder(app);
    EXPECT_TRUE(pickers().empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(prefs_text());
    EXPECT_TRUE(question_open());
}

TEST_F(SongsFolderTest, WithNoStoredFolderThePickerOpensAtItsDefault) {
    answer_picker_with_path(tmp / "first");
    answer_message(0);
    EXPECT_THROW(switch_songs_folder(app), test::Restarted);
    ASSERT_EQ(pickers().size(), 1u);
    EXPECT_EQ(pickers()[0].second, std::nullopt);
    EXPECT_EQ(messages().at(0).message, switch_text((tmp / "first").string(), ""));
    EXPECT_EQ(songs_folder_pref(app), tmp / "first");
}

TEST_F(SongsFolderTest, AFailedSaveIsShownAndNothingElseChanges) {
    ASSERT_TRUE(write_file(tmp / "blocker", "x"));
    shell.config = tmp / "blocker" / "config";
    resolve_folders_again();
    app.server.store(test::start_stubborn_engine());
    answer_picker_with_path(tmp / "new");
    answer_message(0);
    switch_songs_folder(app);
    auto boxes = messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].kind, MessageBox::Kind::Error);
    EXPECT_EQ(boxes[1].title, "");
    EXPECT_EQ(boxes[1].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(boxes[1].message, "Couldn't save that: Couldn't create " +
                                    (tmp / "blocker/config/com.quorlane.vondrel").string() + ": Not a directory");
    EXPECT_EQ(shell.restarts, 0);
    EXPECT_TRUE(app.server.running());
}

TEST_F(SongsFolderTest, TheSwitchDialogsSpeakTheUsersLanguage) {
    use_german(
        "msgid \"Change songs folder\"\nmsgstr \"Song-Ordner ändern\"\n\n"
        "msgid \"Switch and restart\"\nmsgstr \"Wechseln und neu starten\"\n\n"
        "msgid \"Cancel\"\nmsgstr \"Abbrechen\"\n\n"
        "msgid \"\"\n\"New songs will be saved in:\\n{picked}\\n\\nSongs already in {current} stay there; move "
        "them into the new folder yourself to keep them in the library.\\n\\nvondrel restarts to switch.\"\n"
        "msgstr \"Neu: {picked}; alt: {current}\"\n");
    ASSERT_TRUE(set_pref(app, "songs_dir", "/old"));
    answer_picker_with_path("/new");
    answer_message(1);
    switch_songs_folder(app);
    auto boxes = messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Song-Ordner ändern");
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"Wechseln und neu starten", "Abbrechen"}));
    EXPECT_EQ(boxes[0].message, "Neu: /new; alt: /old");
}

// ---- reveal ----

TEST_F(SongsFolderTest, RevealHandsXdgOpenAPathNeverAnOption) {
    // A fake xdg-open first on PATH writes down its arguments.
    auto bin = tmp / "bin";
    ASSERT_TRUE(create_dir_all(bin));
    ASSERT_TRUE(write_file(bin / "xdg-open",
                           "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                           "mv \"$0.args.tmp\" \"$0.args\"\n"));
    ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
    test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    auto cwd = std::filesystem::current_path();
    const std::pair<std::string, std::string> cases[] = {
        {"-x", (cwd / "-x").string()},
        {"--help", (cwd / "--help").string()},
        {"songs/-x", (cwd / "songs/-x").string()},
        {"/home/u/-songs", "/home/u/-songs"},
        {"/home/u/My Songs", "/home/u/My Songs"},
    };
    for (const auto& [stored, expected] : cases) {
        std::filesystem::remove(bin / "xdg-open.args");
        EXPECT_EQ(open_folder_argument(stored), expected);
        ASSERT_TRUE(reveal(app, stored)) << stored;
        ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(bin / "xdg-open.args"); })) << stored;
        EXPECT_EQ(read_file(bin / "xdg-open.args").value_or(""), expected + "\n") << stored;
    }
}

// ---- a songs folder inside the installation tree ----

namespace {

// A relocatable tree at <tmp>/apps/vondrel-linux-x86_64 that an update replaces.
fs::path make_tarball_tree(test::AppFixture& f, const std::string& bundle_type = "tarball") {
    fs::path prefix = f.tmp / "apps" / "vondrel-linux-x86_64";
    fs::create_directories(prefix / "lib/vondrel");
    EXPECT_TRUE(write_file(prefix / "lib/vondrel/bundle-type", bundle_type + "\n"));
    {
        std::lock_guard lock(f.shell.mutex);
        f.shell.resources = prefix / "lib" / "vondrel";
    }
    f.resolve_folders_again();
    return prefix;
}

}  // namespace

TEST_F(SongsFolderTest, EveryRoadRefusesASongsFolderInsideTheTreeAnUpdateReplaces) {
    fs::path prefix = make_tarball_tree(*this);
    const std::string expected = (prefix / "songs").string() + " is inside " + prefix.string() +
                                 ", the folder vondrel is installed in, which an update replaces. Pick a folder "
                                 "outside it.";

    // The first-run answer: refused before anything is made; the question stays open.
    auto receiver = open_question("/suggested");
    EXPECT_EQ(use_songs_folder(app, (prefix / "songs").string() + "\n"), Status(fail(expected)));
    EXPECT_FALSE(use_songs_folder(app, prefix.string() + "/")) << "the tree itself";
    EXPECT_FALSE(fs::exists(prefix / "songs"));
    EXPECT_TRUE(question_open());
    // Through a link that leads into the tree.
    fs::create_symlink(prefix, tmp / "link");
    EXPECT_FALSE(use_songs_folder(app, (tmp / "link" / "songs").string()));
    // Beside the tree is fine.
    ASSERT_TRUE(use_songs_folder(app, (tmp / "apps" / "songs").string()));
    EXPECT_EQ(receiver.recv(), tmp / "apps" / "songs");

    // The switch (menu and command alike): an error dialog, nothing stored, no restart.
    ASSERT_TRUE(set_pref(app, "songs_dir", (tmp / "old").string()));
    auto before = prefs_text();
    answer_picker_with_path(prefix / "songs");
    switch_songs_folder(app);
    auto boxes = messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(boxes[0].message, expected);
    EXPECT_EQ(prefs_text(), before);
    EXPECT_EQ(shell.restarts, 0);
}

TEST_F(SongsFolderTest, OnlyATreeThatUpdatesItselfLimitsTheSongsFolder) {
    for (std::string type : {"deb", "unknown"}) {
        SCOPED_TRACE(type);
        fs::path prefix = make_tarball_tree(*this, type);
        EXPECT_TRUE(outside_installation(app, prefix / "songs"));
    }
    // A tree that holds the home folder: every folder of the user's would be inside.
    fs::path prefix = make_tarball_tree(*this);
    {
        std::lock_guard lock(shell.mutex);
        shell.home = prefix / "home";
    }
    EXPECT_TRUE(outside_installation(app, prefix / "home" / "vondrel"));
}

TEST_F(SongsFolderTest, TheSuggestionNeverFallsInsideTheTree) {
    fs::path home = tmp / "home";
    EXPECT_EQ(suggested_songs_folder(app, home), home / "vondrel") << "no tree to avoid";
    // A tree of 1.1.7 or earlier, unpacked as ~/vondrel.
    fs::path old_tree = home / "vondrel";
    fs::create_directories(old_tree / "lib/vondrel");
    ASSERT_TRUE(write_file(old_tree / "lib/vondrel/bundle-type", "tarball\n"));
    {
        std::lock_guard lock(shell.mutex);
        shell.resources = old_tree / "lib" / "vondrel";
    }
    resolve_folders_again();
    fs::path suggestion = suggested_songs_folder(app, home);
    EXPECT_EQ(suggestion, home / "vondrel-songs");
    EXPECT_TRUE(outside_installation(app, suggestion));
}
