#pragma once
// The songs folder: the first-run question, the folder picker, switching to
// another folder (which restarts the application) and opening the folder in
// the file manager.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vondrel {

struct App;

// The folder the first-run question suggests: "vondrel" in the home folder,
// or "vondrel-songs" when that would lie inside the installation tree.
std::filesystem::path suggested_songs_folder(App& app, const std::filesystem::path& home);

// Fails with a plain text when `folder` lies inside the tree of a
// relocatable installation, which an update replaces as a whole.
Status outside_installation(App& app, const std::filesystem::path& folder);

// The suggested folder while the first-run question is open, else null.
nlohmann::json folder_prompt(App& app);

// Answers the first-run question with `path` (trimmed, absolute), after
// creating the folder and its missing parents.
Status use_songs_folder(App& app, const std::string& path);

// Shows the folder picker, opening at `start` or its parent; the chosen
// folder as text, or nothing. Blocks: never call it on the main thread.
std::optional<std::string> choose_folder(App& app, const std::string& start);

// Lets the user pick another songs folder and, once confirmed and stored,
// restarts the application (then it does not return). Blocks on dialogs:
// never call it on the main thread.
void switch_songs_folder(App& app);

// Opens `folder` in the desktop's file manager; failures are silent.
void reveal(const std::filesystem::path& folder);

// What `reveal` hands to xdg-open: `folder` made absolute (against the
// working folder, where the shell creates a relative songs folder), so that
// no folder name is ever read as an option.
std::string reveal_argument(const std::filesystem::path& folder);

}  // namespace vondrel
