#pragma once
// The compiled-in configuration: identity, the main window, the embedded page,
// the permission list of the page commands and the updater settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vondrel {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string page;  // embedded page the window opens first
    int width = 0, height = 0;          // logical pixels
    int min_width = 0, min_height = 0;  // logical pixels
    Rgba background;
    bool drag_drop = false;  // the web view's own drag-and-drop handling
};

// One permission entry: allow-x or deny-x, covering exactly one command.
struct Permission {
    std::string id;
    std::string command;
    bool allow = true;
};

// Which pages of which windows get which permissions.
struct Grant {
    enum class Origins { Local, Remote };
    std::vector<std::string> windows;
    Origins origins = Origins::Local;
    std::vector<std::string> remote_urls;  // URL patterns, for Remote
    std::vector<std::string> permissions;  // permission ids
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string public_key;  // Base64 of a minisign public-key file
    std::string install_mode;
    std::size_t max_download = 0;  // bytes a package may have
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    WindowConfig main_window;
    std::vector<Permission> permissions;
    std::vector<Grant> grants;
    UpdaterConfig updater;
};

// The one configuration of this build.
const Config& app_config();

// The eleven page commands, in byte order.
const std::vector<std::string>& command_names();

}  // namespace vondrel
