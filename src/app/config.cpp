#include "app/config.hpp"

#include <algorithm>

#include "app/build_settings.hpp"

namespace vondrel {

const std::vector<std::string>& command_names() {
    static const std::vector<std::string> names = {
        "change_songs_folder", "folder_prompt",    "gpu_status",   "language_changed", "open_logs_folder",
        "pick_folder",         "restart_app",      "set_gpu",      "startup_progress", "translations",
        "use_songs_folder"};
    return names;
}

namespace {

std::string kebab(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::vector<Permission> permission_list() {
    std::vector<Permission> out;
    for (const auto& command : command_names()) {
        out.push_back({"allow-" + kebab(command), command, true});
        out.push_back({"deny-" + kebab(command), command, false});
    }
    return out;
}

std::vector<Grant> grants() {
    Grant local;
    local.windows = {"main"};
    local.origins = Grant::Origins::Local;
    for (const auto& command : command_names()) local.permissions.push_back("allow-" + kebab(command));

    Grant editor;
    editor.windows = {"main"};
    editor.origins = Grant::Origins::Remote;
    editor.remote_urls = {"http://127.0.0.1:*"};
    editor.permissions = {"allow-change-songs-folder", "allow-gpu-status", "allow-language-changed",
                          "allow-set-gpu"};
    return {local, editor};
}

Config build_config() {
    Config c;
    c.product_name = "vondrel";
    c.version = VONDREL_VERSION;
    c.identifier = "com.quorlane.vondrel";
    c.description = "vondrel desktop app";
    c.main_window = WindowConfig{
        .label = "main",
        .title = "vondrel",
        .page = "index.html",
        .width = 1440,
        .height = 920,
        .min_width = 800,
        .min_height = 480,
        .background = Rgba{20, 21, 25, 255},
        .drag_drop = false,
    };
    c.permissions = permission_list();
    c.grants = grants();
    // Both manifests sit at the root of the update server.
    std::string server = VONDREL_UPDATE_SERVER;
    while (!server.empty() && server.back() == '/') server.pop_back();
    c.updater.endpoints = {server + "/latest-{{target}}.json", server + "/latest.json"};
    c.updater.public_key = VONDREL_UPDATE_PUBKEY;
    c.updater.install_mode = "passive";
    c.updater.max_download = VONDREL_UPDATE_MAX_DOWNLOAD;
    return c;
}

}  // namespace

const Config& app_config() {
    static const Config config = build_config();
    return config;
}

}  // namespace vondrel
