/*
 * Checks how the application's menu is built, how it is rebuilt after a language change and what a
 * chosen item id sets off. Expected menus are lists of indented lines, which describe makes from
 * the model. Editor items end as scripts in the fake main window and can be checked at once. The
 * folder items finish elsewhere, so their tests poll until a log line, a message box or a folder
 * picker appears. The fixture supplies the app, its fake shell and a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "commands/handle_command.hpp"
#include "prefs/prefs.hpp"
#include "commands/songs_folder.hpp"
#include "menu/menu.hpp"
#include "support/stderr_file.hpp"
#include "unit/commands/command_fixture.hpp"

using namespace vondrel;

namespace {

struct MenuTest : ::testing::Test, test::AppFixture {
    // Returns a copy made under the window's lock, so the caller can compare it after the lock is
    // released.
    std::vector<std::string> scripts() {
        std::lock_guard lock(shell.main->mutex);
        return shell.main->scripts;
    }
};

// One line per entry, indented by depth: easy to compare and to read.
void describe(const std::vector<MenuEntry>& entries, const std::string& indent, std::vector<std::string>& out) {
    for (const auto& e : entries) {
        // Oddities are written out rather than hidden: a submenu's id appears only if it has one,
        // and an item that carries children says so. Either would make the comparison with the
        // expected lines fail.
        switch (e.kind) {
            case MenuEntry::Kind::Submenu:
                out.push_back(indent + "submenu '" + e.label + "'" + (e.id.empty() ? "" : " id " + e.id));
                describe(e.children, indent + "  ", out);
                break;
            case MenuEntry::Kind::Separator:
                out.push_back(indent + "separator");
                break;
            case MenuEntry::Kind::Item:
                out.push_back(indent + "item " + e.id + " '" + e.label + "'" +
                              (e.accelerator.empty() ? "" : " " + e.accelerator) +
                              (e.children.empty() ? "" : " with children"));
                break;
        }
    }
}

std::vector<std::string> describe(const MenuModel& model) {
    std::vector<std::string> out;
    describe(model, "", out);
    return out;
}

// A stand-in for xdg-open, first on PATH, that appends "<argument count>|<first
// argument>" to a log.
struct FakeXdgOpen {
    // The old PATH is read before env replaces it. An unset variable becomes an empty string,
    // because building a std::string from a null pointer is undefined.
    explicit FakeXdgOpen(const std::filesystem::path& dir)
        : bin(dir / "bin"), log(dir / "xdg-open.log"), path(std::getenv("PATH") ? std::getenv("PATH") : "") {
        EXPECT_TRUE(create_dir_all(bin));
        // The argument count goes into the log to show that a folder with a space in its name
        // arrives as one argument. The log's own path is in single quotes so that spaces in it
        // survive the shell.
        EXPECT_TRUE(write_file(bin / "xdg-open",
                               "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log.string() + "'\n"));
        ::chmod((bin / "xdg-open").c_str(), 0755);
        // The former PATH stays behind the new folder, so the script still finds the ordinary
        // programs.
        env.emplace("PATH", bin.string() + ":" + path);
    }
    // A log that does not exist yet gives no lines, so polling can begin before the script has
    // run. Only text closed by a newline counts, which keeps a half-written line out of the
    // result.
    std::vector<std::string> lines() const {
        auto text = read_file(log);
        std::vector<std::string> out;
        if (!text) return out;
        std::string line;
        for (char c : *text) {
            // Moves the finished line into the list and leaves an empty one to collect the next.
            if (c == '\n') out.push_back(std::exchange(line, {}));
            else line.push_back(c);
        }
        return out;
    }
    std::filesystem::path bin, log;
    std::string path;
    std::optional<test::ScopedEnv> env;
};

const std::vector<std::string> kEnglish = {
    "submenu 'Songs'",
    "  item show-songs 'Show Songs Folder'",
    "  item change-songs 'Change Songs Folder…'",
    "  separator",
    "  item delete-song 'Move Song to Trash…'",
    "  separator",
    "  item settings 'Settings…' <Primary>comma",
    "submenu 'Help'",
    "  item terms 'License & Privacy…'",
};

}  // namespace

TEST_F(MenuTest, BuildsTheSongsAndHelpMenusInEnglish) {
    auto model = menu(app);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(describe(*model), kEnglish);
}

TEST_F(MenuTest, ALanguageChangeRebuildsTheMenuInTheNewLanguage) {
    auto first = menu(app);
    // The model is tested before it is dereferenced. Installing it here puts the first menu into
    // shell.menus, so the command below must bring the count to two.
    ASSERT_TRUE(first && shell.set_menu(*first));  // as the set-up hook does
    use_german(
        "msgid \"\"\nmsgstr \"Language: de\\n\"\n\n"
        "msgid \"Songs\"\nmsgstr \"Songs\"\n\n"
        "msgid \"Show Songs Folder\"\nmsgstr \"Song-Ordner zeigen\"\n\n"
        "msgid \"Change Songs Folder…\"\nmsgstr \"Song-Ordner ändern…\"\n\n"
        "msgid \"Settings…\"\nmsgstr \"Einstellungen…\"\n\n"
        "msgid \"Help\"\nmsgstr \"Hilfe\"\n\n"
        "msgid \"License & Privacy…\"\nmsgstr \"Lizenz & Datenschutz…\"\n");
    // The catalog is cached: nothing changes until the editor reports the change.
    EXPECT_EQ(describe(*menu(app)), kEnglish);

    test::Answers answers;
    // Stands for the editor's report of the change; the command answers with null and installs the
    // rebuilt menu itself.
    ASSERT_TRUE(handle_command(app, test::make_call("language_changed", Json::object(), answers)));
    EXPECT_EQ(answers.only(), Json(nullptr));
    ASSERT_EQ(shell.menus.size(), 2u);
    EXPECT_EQ(describe(shell.menus.back()), (std::vector<std::string>{
                                                "submenu 'Songs'",
                                                "  item show-songs 'Song-Ordner zeigen'",
                                                "  item change-songs 'Song-Ordner ändern…'",
                                                "  separator",
                                                "  item delete-song 'Move Song to Trash…'",  // untranslated
                                                "  separator",
                                                "  item settings 'Einstellungen…' <Primary>comma",
                                                "submenu 'Hilfe'",
                                                "  item terms 'Lizenz & Datenschutz…'",
                                            }));
}

TEST_F(MenuTest, EditorItemsQueueTheirScriptInTheMainWindow) {
    handle_menu_event(app, "settings");
    handle_menu_event(app, "terms");
    handle_menu_event(app, "delete-song");
    EXPECT_EQ(scripts(), (std::vector<std::string>{
                             "window.openSettings && window.openSettings()",
                             "window.openTerms && window.openTerms()",
                             "window.deleteSong && window.deleteSong()",
                         }));
}

TEST_F(MenuTest, UnknownIdsAndAMissingWindowDoNothing) {
    // Near misses of real ids: another case, a trailing space, an underscore for the dash. Ids
    // have to match exactly.
    for (const std::string id : {"Settings", "settings ", "", "quit", "show_songs", "app.settings"}) {
        handle_menu_event(app, id);
    }
    EXPECT_TRUE(scripts().empty());
    // From here on the ids are valid and only the window is missing, so the silence has another
    // cause than above.
    shell.has_main = false;
    handle_menu_event(app, "settings");
    handle_menu_event(app, "delete-song");
    EXPECT_TRUE(scripts().empty());
    EXPECT_TRUE(pickers().empty());
}

TEST_F(MenuTest, ShowSongsOpensTheStoredFolderAndNothingWithoutOne) {
    FakeXdgOpen opener(tmp.path());
    // This choice must leave no trace: a line logged for it would show up beside the single one
    // expected at the end.
    handle_menu_event(app, "show-songs");  // no folder chosen yet
    auto folder = tmp / "My Songs";
    ASSERT_TRUE(set_pref(app, "songs_dir", folder.string()));
    handle_menu_event(app, "show-songs");
    ASSERT_TRUE(test::eventually([&] { return !opener.lines().empty(); }));
    EXPECT_EQ(opener.lines(), std::vector<std::string>{"1|" + folder.string()});
}

TEST_F(MenuTest, ShowSongsWithoutAFileManagerSaysSoInAnErrorBox) {
    // Replaces PATH altogether, so an xdg-open installed on the machine running the test is not
    // found.
    test::ScopedEnv no_path("PATH", (tmp / "empty").string());
    auto folder = tmp / "My Songs";
    ASSERT_TRUE(set_pref(app, "songs_dir", folder.string()));
    handle_menu_event(app, "show-songs");
    ASSERT_TRUE(test::eventually([&] { return !messages().empty(); }));
    auto box = messages()[0];
    EXPECT_EQ(box.kind, MessageBox::Kind::Error);
    EXPECT_EQ(box.message, "Couldn't open " + folder.string() + ": no program to open folders was found (xdg-open)");
    EXPECT_NE(shell.dialog_threads()[0], std::this_thread::get_id()) << "never a dialog on the calling thread";
}

TEST_F(MenuTest, ChangeSongsRunsTheSwitchOnAThreadOfItsOwn) {
    handle_menu_event(app, "change-songs");
    // The picker is opened on another thread, so its record must be awaited before the first
    // element is read.
    ASSERT_TRUE(test::eventually([&] { return !pickers().empty(); }));
    EXPECT_EQ(pickers()[0].first, "Where should vondrel keep your songs?");
    auto threads = shell.dialog_threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

// A switch that throws, whatever it throws, ends the switch with one line on
// standard error; the shell goes on.
TEST_F(MenuTest, AChangeSongsThatThrowsEndsOnlyTheSwitch) {
    struct Case {
        // A reference to one of the shell's switches, which lets a row choose how the dialog
        // breaks. It can be set although the rows are const, since that does not extend to what a
        // reference refers to.
        std::atomic<bool>& breaker;
        std::string line;
    };
    const Case cases[] = {
        {shell.break_dialogs, "vondrel: the songs folder switch failed: dialog broke\n"},
        {shell.break_dialogs_oddly, "vondrel: the songs folder switch failed: unknown exception\n"},
    };
    // The loop variable has to be a reference into the array: its distance from the start gives
    // the row number. As the shell's thread list grows over both rounds, the expected sizes are 1
    // and then 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Both switches are cleared first, or the first row's breakage would still be on in the
        // second round.
        shell.break_dialogs = false;
        shell.break_dialogs_oddly = false;
        c.breaker = true;
        test::StderrFile err(tmp / "stderr.txt");
        handle_menu_event(app, "change-songs");
        EXPECT_TRUE(test::eventually([&] { return err.text() == c.line; })) << err.text();
        // The switch noted its dialog under the shell's lock before it threw:
        // taking that lock orders its writes before the fixture goes.
        EXPECT_EQ(shell.dialog_threads().size(), static_cast<std::size_t>(&c - cases + 1));
    }
    EXPECT_TRUE(pickers().empty());
}
