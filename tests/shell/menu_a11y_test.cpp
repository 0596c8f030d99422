// The menu bar read through its accessible objects, as a screen reader does,
// while the language switches again and again: the reader keeps what it read
// before and asks it again. No GTK, GLib or ATK criticals or warnings, and the
// bar's accessible items carry the new labels.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/child.hpp"
#include "core/files.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_thread.hpp"
#include "find_widget.hpp"
#include "run_beside_main_loop.hpp"
#include "test_identity.hpp"
#include "support/stderr_file.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

GtkShell* shell = nullptr;
std::filesystem::path stderr_path;

MenuModel menu_in(const std::string& language) {
    auto item = [&](std::string id, const std::string& label, std::string accel = {}) {
        return MenuEntry{MenuEntry::Kind::Item, std::move(id), label + " " + language, std::move(accel), {}};
    };
    auto separator = [] { return MenuEntry{MenuEntry::Kind::Separator, {}, {}, {}, {}}; };
    MenuEntry songs{MenuEntry::Kind::Submenu, {}, "Songs " + language, {}, {}};
    songs.children = {item("show-songs", "Show Songs Folder"), item("change-songs", "Change Songs Folder…"),
                      separator(), item("delete-song", "Move Song to Trash…"), separator(),
                      item("settings", "Settings…", "<Primary>comma")};
    MenuEntry help{MenuEntry::Kind::Submenu, {}, "Help " + language, {}, {}};
    help.children = {item("terms", "License & Privacy…")};
    return {songs, help};
}

// What a reader asks of one object.
void ask(AtkObject* a) {
    (void)atk_object_get_name(a);
    (void)atk_object_get_role(a);
    (void)atk_object_get_index_in_parent(a);
    (void)atk_object_get_parent(a);
    if (AtkStateSet* states = atk_object_ref_state_set(a)) g_object_unref(states);
    if (ATK_IS_ACTION(a) && atk_action_get_n_actions(ATK_ACTION(a)) > 0) {
        (void)atk_action_get_name(ATK_ACTION(a), 0);
        (void)atk_action_get_keybinding(ATK_ACTION(a), 0);
    }
    if (ATK_IS_SELECTION(a)) {
        if (AtkObject* s = atk_selection_ref_selection(ATK_SELECTION(a), 0)) g_object_unref(s);
    }
}

// Every object under `a`, `a` included, asked about and held.
void walk(AtkObject* a, std::vector<AtkObject*>& held, int depth) {
    ask(a);
    held.push_back(ATK_OBJECT(g_object_ref(a)));
    if (depth > 6) return;
    int n = atk_object_get_n_accessible_children(a);
    for (int i = 0; i < n; ++i) {
        if (AtkObject* child = atk_object_ref_accessible_child(a, i)) {
            walk(child, held, depth + 1);
            g_object_unref(child);
        }
    }
}

// Main thread: asks again what was read before, then reads the bar anew.
// Answers the names of the bar's items.
std::string read_menu(std::vector<AtkObject*>& held) {
    for (auto* a : held) ask(a);
    for (auto* a : held) g_object_unref(a);
    held.clear();
    auto* main = GTK_WIDGET(gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default())));
    GtkWidget* bar = main ? test::find_widget(main, [](GtkWidget* w) { return GTK_IS_MENU_BAR(w); }) : nullptr;
    if (!bar) return "no menu bar";
    AtkObject* root = gtk_widget_get_accessible(bar);
    walk(root, held, 0);
    std::string names;
    for (int i = 0; i < atk_object_get_n_accessible_children(root); ++i) {
        if (AtkObject* item = atk_object_ref_accessible_child(root, i)) {
            const char* name = atk_object_get_name(item);
            names += std::string(name ? name : "") + "|";
            g_object_unref(item);
        }
    }
    return names;
}

}  // namespace

// One line of the reader's output (blocking).
std::string read_line(UniqueFd& fd) {
    std::string line;
    char c;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

TEST(MenuAccessibility, LanguageSwitchesUnderAReaderLeaveNoCriticals) {
    ASSERT_TRUE(shell->set_menu(menu_in("en")));
    // A screen reader on the accessibility bus, in a process of its own...
    SpawnOptions options;
    options.program = A11Y_READER;
    options.args = {std::to_string(::getpid())};
    options.in = Stdio::pipe();
    options.out = Stdio::pipe();
    options.err = Stdio::null();
    auto reader = spawn(options);
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(read_line(reader->stdout_pipe()), "found") << "the reader never found the menu bar";

    // ...and the same reading in this process, through the accessible objects.
    std::vector<AtkObject*> held;
    EXPECT_EQ(run_on_main([&] { return read_menu(held); }), "Songs en|Help en|");
    const char* languages[] = {"de", "fr", "es", "it"};
    std::string heard;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(shell->set_menu(menu_in(languages[i % 4])));
        heard = run_on_main([&] { return read_menu(held); });
        std::this_thread::sleep_for(50ms);  // the reader reads between switches
    }
    EXPECT_EQ(heard, "Songs it|Help it|");
    std::this_thread::sleep_for(500ms);  // one more reading after the last
    reader->stdin_pipe().reset();
    std::string events = read_line(reader->stdout_pipe());
    EXPECT_TRUE(events.starts_with("events:") && events != "events:0")
        << "the reader heard no object events (" << events << "): the bridge was not listened to";
    EXPECT_EQ(read_line(reader->stdout_pipe()), "last:Songs it|Help it|") << "the reader did not hear the switch";
    auto status = reader->wait();
    EXPECT_TRUE(status && status->success());
    run_on_main([&] {
        for (auto* a : held) g_object_unref(a);
        held.clear();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    });
    std::this_thread::sleep_for(200ms);
    std::fflush(stderr);
    std::string errors = read_file(stderr_path).value_or("");
    for (const char* bad : {"CRITICAL", "WARNING"}) {
        EXPECT_EQ(errors.find(bad), std::string::npos) << errors.substr(0, 4000);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    test::TempDir dir;
    stderr_path = dir.path() / "stderr";
    char* args[] = {argv[0], nullptr};
    GtkShell gtk_shell(test::shell_identity("com.quorlane.vondrel.tests.menu"), {test::test_main_window()}, 1, args);
    shell = &gtk_shell;
    return test::run_tests_in_shell(gtk_shell, {}, [] {
        // GTK's own messages, whichever thread writes them.
        test::StderrFile captured(stderr_path);
        return RUN_ALL_TESTS();
    });
}
