#include "menu/menu.hpp"

#include <cstdio>

#include "app/app.hpp"
#include "prefs/prefs.hpp"
#include "commands/songs_folder.hpp"
#include "core/start_thread.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

MenuEntry item(App& app, const char* id, const char* label, std::string accelerator = {}) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Item;
    entry.id = id;
    entry.label = tr(app, label);
    entry.accelerator = std::move(accelerator);
    return entry;
}

MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Separator;
    return entry;
}

MenuEntry submenu(App& app, const char* label, std::vector<MenuEntry> children) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Submenu;
    entry.label = tr(app, label);
    entry.children = std::move(children);
    return entry;
}

// Queues `script` in the main window's page; a missing window or a failed
// evaluation does nothing. Each script tests that its function exists, so
// the setup page ignores them.
void eval_in_main(App& app, const char* script) {
    if (auto window = app.shell.window(app.config.main_window.label)) (void)window->eval(script);
}

// Detached, like the message below: each uses only the handle, which lives
// as long as the process, and ends when its dialog is answered. Without a
// thread there is no dialog to tell it in: the reason goes to stderr.
void start_switch_thread(App& app) {
    if (auto started = start_thread("the songs folder switch", [&app] { switch_songs_folder(app); }); !started) {
        std::fprintf(stderr, "vondrel: %s\n", started.error().c_str());
    }
}

// Opens the songs folder; a failure is told in an error box, shown from a
// thread of its own (a dialog blocks its caller, and this is the main thread).
void show_songs_folder(App& app, const std::filesystem::path& folder) {
    auto opened = reveal(app, folder);
    if (opened) return;
    auto started = start_thread("the songs folder message", [&app, message = opened.error()] {
        MessageBox box;
        box.kind = MessageBox::Kind::Error;
        box.message = message;
        box.buttons = {tr(app, "OK")};
        app.shell.dialogs().message(box);
    });
    if (!started) std::fprintf(stderr, "vondrel: %s (%s)\n", started.error().c_str(), opened.error().c_str());
}

}  // namespace

Result<MenuModel> menu(App& app) {
    MenuModel model;
    model.push_back(submenu(app, "Songs",
                            {
                                item(app, kMenuShowSongs, "Show Songs Folder"),
                                item(app, kMenuChangeSongs, "Change Songs Folder…"),
                                separator(),
                                item(app, kMenuDeleteSong, "Move Song to Trash…"),
                                separator(),
                                item(app, kMenuSettings, "Settings…", kSettingsAccelerator),
                            }));
    model.push_back(submenu(app, "Help", {item(app, kMenuTerms, "License & Privacy…")}));
    return model;
}

Status install_menu(App& app) {
    auto model = menu(app);
    if (!model) return fail(model.error());
    return app.shell.set_menu(*model);
}

void handle_menu_event(App& app, const std::string& id) {
    if (id == kMenuSettings) {
        eval_in_main(app, "window.openSettings && window.openSettings()");
    } else if (id == kMenuTerms) {
        eval_in_main(app, "window.openTerms && window.openTerms()");
    } else if (id == kMenuDeleteSong) {
        eval_in_main(app, "window.deleteSong && window.deleteSong()");
    } else if (id == kMenuShowSongs) {
        if (auto folder = songs_folder_pref(app)) show_songs_folder(app, *folder);
    } else if (id == kMenuChangeSongs) {
        start_switch_thread(app);
    }
}

}  // namespace vondrel
