#pragma once
// The shell's own settings file, prefs.json in the configuration folder.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/prefs_text.hpp"
#include "core/result.hpp"

namespace vondrel {

struct App;

// <XDG config home>/com.quorlane.vondrel/prefs.json, or nothing.
std::optional<std::filesystem::path> prefs_path(App& app);

// The stored settings; any problem reading them gives an empty map.
Prefs load_prefs(App& app);

// The songs folder, when `songs_dir` holds a JSON string.
std::optional<std::filesystem::path> songs_folder_pref(App& app);

// Stores one setting, replacing the whole file atomically: every other member
// of a file that holds one JSON object stays exactly as it was written (a
// file that does not is replaced by one holding the new key). The new file is
// written beside the old one, flushed to disk and renamed over it. Writers in
// this process take turns, so racing writers never lose each other's keys.
// Fails with "No config folder" or the system's error text.
Status set_pref(App& app, const std::string& key, const nlohmann::json& value);

}  // namespace vondrel
