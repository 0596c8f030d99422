#pragma once
// Per-user folders by the XDG base-directory rules. Only absolute values of
// XDG_DATA_HOME and XDG_CONFIG_HOME count; relative or empty ones are
// ignored. (GLib's getters keep relative values and cache their first answer,
// so they are not used for this.)
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vondrel {

// Reads one environment variable; nothing when unset.
using EnvReader = std::function<std::optional<std::string>(const std::string&)>;

// The process environment.
std::optional<std::string> process_env(const std::string& name);

// $HOME when absolute, else the password database's entry; "unknown path".
Result<std::filesystem::path> home_dir(const EnvReader& env = process_env);
// $XDG_DATA_HOME, else ~/.local/share.
Result<std::filesystem::path> user_data_dir(const EnvReader& env = process_env);
// $XDG_CONFIG_HOME, else ~/.config.
Result<std::filesystem::path> user_config_dir(const EnvReader& env = process_env);

}  // namespace vondrel
