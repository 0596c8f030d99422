#pragma once
// The compiled-in configuration: identity, the main window, the embedded page
// and the updater settings. (Which page may call which command is derived
// from the table of page commands: `commands/permissions.hpp`.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vondrel {

// The origin of the application's own embedded pages.
inline constexpr const char* kLocalOrigin = "vondrel://localhost";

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
    UpdaterConfig updater;
};

// The one configuration of this build.
const Config& app_config();

}  // namespace vondrel
