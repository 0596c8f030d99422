/*
 * Fills the program's configuration from fixed values and build settings, once, and hands every
 * caller the same read-only object.
 */
#include "app/config.hpp"

#include "app/build_settings.hpp"

namespace vondrel {

namespace {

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
    // Both manifests sit at the root of the update server.
    std::string server = VONDREL_UPDATE_SERVER;
    while (!server.empty() && server.back() == '/') server.pop_back();
    // Trailing slashes are gone by now, so each join has exactly one. `{{target}}` stays in the
    // text as a literal placeholder.
    c.updater.endpoints = {server + "/latest-{{target}}.json", server + "/latest.json"};
    c.updater.public_key = VONDREL_UPDATE_PUBKEY;
    c.updater.install_mode = "passive";
    c.updater.max_download = VONDREL_UPDATE_MAX_DOWNLOAD;
    return c;
}

}  // namespace

const Config& app_config() {
    // Built on the first call, even if threads race for it; App keeps a reference, so it must stay
    // static.
    static const Config config = build_config();
    return config;
}

}  // namespace vondrel
