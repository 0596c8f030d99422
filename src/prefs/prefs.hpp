#pragma once
// The shell's own settings file, prefs.json in the configuration folder.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "prefs/prefs_text.hpp"
#include "core/result.hpp"

namespace vondrel {

struct App;

// <XDG config home>/<identifier>/prefs.json, or nothing.
std::optional<std::filesystem::path> prefs_path(App& app);

// The stored settings; any problem reading them gives an empty map.
Prefs load_prefs(App& app);

// The songs folder, when `songs_dir` holds a JSON string naming an absolute
// path (read byte for byte, see path_json_text). An empty or relative
// value names no folder the shell could use: it counts as none, and the
// member stays in the file until an answer replaces it.
std::optional<std::filesystem::path> songs_folder_pref(App& app);

// Stores one setting, replacing the whole file atomically: every other member
// of a file that holds one JSON object stays exactly as it was written (a
// file that does not is replaced by one holding the new key). The new file is
// written beside the old one, flushed to disk and renamed over it; when
// prefs.json is a symbolic link (a dotfile manager's), it is written beside
// the file the link leads to and renamed over that, so the link stays. Writers
// in this process take turns, so racing writers never lose each other's keys.
// Fails with "No config folder", or a text that names the file, what was
// being done with it and the system's error text.
Status set_pref(App& app, const std::string& key, const nlohmann::json& value);

// Stores a path as the setting `key`, its bytes exactly (path_json_text).
Status set_path_pref(App& app, const std::string& key, const std::filesystem::path& path);

}  // namespace vondrel
