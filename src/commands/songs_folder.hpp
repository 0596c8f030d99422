#pragma once
// The songs folder: the first-run question, the folder picker, switching to
// another folder (which restarts the application) and opening the folder in
// the file manager.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/folder_prompt.hpp"
#include "core/result.hpp"

namespace vondrel {

struct App;

// The folder the first-run question suggests: "vondrel" in the home folder,
// or "vondrel-songs" when that would lie inside the installation tree.
std::filesystem::path suggested_songs_folder(App& app, const std::filesystem::path& home);

// Fails with a plain text when `folder` lies inside the tree of a
// relocatable installation, which an update replaces as a whole.
Status outside_installation(App& app, const std::filesystem::path& folder);

// The first-run question as the start-up opens it: suggesting `suggested`,
// answered through `answer`.
FolderQuestion folder_question(const std::filesystem::path& suggested,
                               OneshotSender<std::filesystem::path> answer);

// The text the setup page gets for `folder`: its display form. When that is
// not the folder's own bytes, the open question keeps the folder it stands
// for, so that the text sent back leads to this folder and never to a
// look-alike one.
std::string page_folder_text(App& app, const std::filesystem::path& folder);

// The folder a text from the setup page stands for: the one the open question
// gave it for, else the text itself taken as a path.
std::filesystem::path page_folder_path(App& app, const std::string& text);

// Why creating `folder` failed with the system's text `error`: that text, or
// the translated "{link} is a link to a place that does not exist
// ({target})" when a link on its way leads nowhere (a drive not mounted).
std::string folder_failure_cause(App& app, const std::filesystem::path& folder, const std::string& error);

// The suggested folder while the first-run question is open (as the page
// shows it), else null.
nlohmann::json folder_prompt(App& app);

// Answers the first-run question with `path` (trimmed, absolute; a text the
// page was given stands for its folder), after creating the folder and its
// missing parents.
Status use_songs_folder(App& app, const std::string& path);

// Shows the folder picker, opening at `start` or its parent; the chosen
// folder, or nothing. Blocks: never call it on the main thread.
std::optional<std::filesystem::path> choose_folder(App& app, const std::filesystem::path& start);

// `pick_folder` for the setup page: the picker opened at the folder `start`
// stands for; the chosen folder as the page's text, or nothing.
std::optional<std::string> pick_folder_for_page(App& app, const std::string& start);

// Lets the user pick another songs folder and, once confirmed and stored,
// restarts the application (then it does not return). Blocks on dialogs:
// never call it on the main thread.
void switch_songs_folder(App& app);

// Opens `folder` in the desktop's file manager (`open_folder`), not waiting
// for it. Fails with the translated "Couldn't open {path}: {error}"; a
// missing xdg-open is told as such.
Status reveal(App& app, const std::filesystem::path& folder);

}  // namespace vondrel
