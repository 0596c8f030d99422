// The menu bar read by a screen reader (through the accessibility bus) while
// the language switches again and again: no GTK, GLib or ATK criticals or
// warnings, and the reader hears the new labels.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/child.hpp"
#include "core/files.hpp"
#include "shell/gtk_shell.hpp"
#include "support/stderr_file.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

GtkShell* shell = nullptr;
std::filesystem::path stderr_path;

MenuModel menu_in(const std::string& language) {
    auto item = [&](std::string id, std::string label, std::string accel = {}) {
        return MenuEntry{MenuEntry::Kind::Item, std::move(id), label + " " + language, std::move(accel), {}};
    };
    MenuEntry songs{MenuEntry::Kind::Submenu, {}, "Songs " + language, {}, {}};
    songs.children = {item("show-songs", "Show Songs Folder"), item("change-songs", "Change Songs Folder…"),
                      MenuEntry{MenuEntry::Kind::Separator, {}, {}, {}, {}}, item("delete-song", "Move Song to Trash…"),
                      MenuEntry{MenuEntry::Kind::Separator, {}, {}, {}, {}},
                      item("settings", "Settings…", "<Primary>comma")};
    MenuEntry help{MenuEntry::Kind::Submenu, {}, "Help " + language, {}, {}};
    help.children = {item("terms", "License & Privacy…")};
    return {songs, help};
}

// One line of the reader's output (blocking).
std::string read_line(UniqueFd& fd) {
    std::string line;
    char c;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

}  // namespace

TEST(MenuAccessibility, LanguageSwitchesUnderAScreenReaderLeaveNoCriticals) {
    ASSERT_TRUE(shell->set_menu(menu_in("en")));
    SpawnOptions reader;
    reader.program = ATSPI_READER;
    reader.args = {std::to_string(::getpid())};
    reader.in = Stdio::pipe();
    reader.out = Stdio::pipe();
    auto child = spawn(reader);
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(read_line(child->stdout_pipe()), "found") << "the reader never found the menu bar";

    const char* languages[] = {"de", "fr", "es", "it"};
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(shell->set_menu(menu_in(languages[i % 4])));
        std::this_thread::sleep_for(60ms);  // the reader reads between switches
    }
    std::this_thread::sleep_for(500ms);  // and once more after the last
    child->stdin_pipe().reset();
    std::string last = read_line(child->stdout_pipe());
    auto status = child->wait();
    ASSERT_TRUE(status && status->success());
    EXPECT_EQ(last, "last:Songs it|Help it|") << "the reader did not hear the last language";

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
    WindowOptions main{.label = "main", .title = "vondrel", .url = "vondrel://localhost/index.html",
                       .width = 800, .height = 600, .min_width = 100, .min_height = 100};
    char* args[] = {argv[0], nullptr};
    GtkShell gtk_shell("com.quorlane.vondrel.tests.menu", {main}, 1, args);
    shell = &gtk_shell;
    int result = 1;
    std::thread tests;
    ShellHooks hooks;
    hooks.setup = [&]() -> Status {
        tests = std::thread([&] {
            {
                // GTK's own messages, whichever thread writes them.
                test::StderrFile captured(stderr_path);
                result = RUN_ALL_TESTS();
            }
            gtk_shell.quit();
        });
        return {};
    };
    gtk_shell.run(std::move(hooks));
    if (tests.joinable()) tests.join();
    return result;
}
