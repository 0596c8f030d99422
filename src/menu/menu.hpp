#pragma once
// The native menu: the Songs and Help menus in the user's language, and the
// handler that maps an activated item's id to its action.
#include <string>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace vondrel {

struct App;

// Item ids.
inline constexpr const char* kMenuShowSongs = "show-songs";
inline constexpr const char* kMenuChangeSongs = "change-songs";
inline constexpr const char* kMenuDeleteSong = "delete-song";
inline constexpr const char* kMenuSettings = "settings";
inline constexpr const char* kMenuTerms = "terms";

// Control and comma.
inline constexpr const char* kSettingsAccelerator = "<Primary>comma";

// Builds the menu with labels translated now.
Result<MenuModel> menu(App& app);

// Builds the menu with labels translated now and installs it in the window.
Status install_menu(App& app);

// Runs the action of the item `id`; unknown ids do nothing. Called on the
// main thread: the songs-folder switch gets a detached thread of its own.
void handle_menu_event(App& app, const std::string& id);

}  // namespace vondrel
