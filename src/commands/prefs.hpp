#pragma once
// The shell's own settings file, prefs.json in the configuration folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vondrel {

struct App;

using Prefs = std::map<std::string, nlohmann::json>;

// <XDG config home>/com.quorlane.vondrel/prefs.json, or nothing.
std::optional<std::filesystem::path> prefs_path(App& app);

// The stored settings; any problem reading them gives an empty map.
Prefs load_prefs(App& app);

// The songs folder, when `songs_dir` holds a JSON string.
std::optional<std::filesystem::path> songs_folder_pref(App& app);

// Stores one setting, replacing the whole file atomically.
Status set_pref(App& app, const std::string& key, const nlohmann::json& value);

}  // namespace vondrel
