#pragma once
// Every place this program reads or writes, named here and nowhere else: the
// installed tree, the data folder's entries, the configuration folder's. The
// handle resolves the three folders the window shell knows once, when it is
// built (`App::folders`); everything else is joined from them.
#include <filesystem>

#include "core/result.hpp"

namespace vondrel {

struct App;
struct Config;
class Shell;

// The installed tree, as cmake/install.cmake lays it out; each name relative
// to the tree's prefix:
// the program,
inline std::filesystem::path tree_program() { return std::filesystem::path("bin") / "vondrel"; }
// the resource folder,
inline std::filesystem::path tree_resource_dir() { return std::filesystem::path("lib") / "vondrel"; }
// its bundle type ("tarball", "deb"; absent in a development tree),
inline std::filesystem::path tree_bundle_type() { return tree_resource_dir() / "bundle-type"; }
// and the list of the files the package installed, one relative path a line.
inline std::filesystem::path tree_installed_files() { return tree_resource_dir() / "installed-files"; }

// Inside a resource folder: the engine's Python project and the shipped tools (uv).
inline std::filesystem::path engine_project_in(const std::filesystem::path& resource_dir) {
    return resource_dir / "resources" / "app";
}
inline std::filesystem::path shipped_bin_in(const std::filesystem::path& resource_dir) {
    return resource_dir / "resources" / "bin";
}
// The engine's script in its project.
inline std::filesystem::path engine_script_in(const std::filesystem::path& app_dir) { return app_dir / "vondrel.py"; }
// The installed tree's engine script, relative to its prefix.
inline std::filesystem::path tree_engine_script() { return engine_script_in(engine_project_in(tree_resource_dir())); }

// Files and folders of the data folder that are not the engine's:
// the port the engine had last time,
inline std::filesystem::path engine_port_file(const std::filesystem::path& data_dir) {
    return data_dir / "engine-port";
}
// WebKit's website data (web storage, IndexedDB, cookies) and its caches,
inline std::filesystem::path web_data_dir(const std::filesystem::path& data_dir) { return data_dir / "web" / "data"; }
inline std::filesystem::path web_cache_dir(const std::filesystem::path& data_dir) { return data_dir / "web" / "cache"; }
// and the partial files of the downloads in progress.
inline std::filesystem::path download_journal(const std::filesystem::path& data_dir) {
    return data_dir / "downloads-in-progress";
}

// The configuration folder's entries: the preferences file and the user's
// translations.
inline std::filesystem::path prefs_file_in(const std::filesystem::path& config_dir) {
    return config_dir / "prefs.json";
}
inline std::filesystem::path translations_in(const std::filesystem::path& config_dir) {
    return config_dir / "translations";
}

// The folders the start-up, the engine and the catalogs work in.
struct Paths {
    std::filesystem::path app_dir;   // <resources>/resources/app: the engine project
    std::filesystem::path bin_dir;   // <resources>/resources/bin: uv
    std::filesystem::path data_dir;  // <XDG data home>/<identifier>

    // The shipped tools and the engine's project:
    std::filesystem::path uv() const { return bin_dir / "uv"; }
    std::filesystem::path engine_script() const { return engine_script_in(app_dir); }
    std::filesystem::path shipped_locale_dir() const { return app_dir / "vondrel" / "locale"; }
    // The data folder: the engine's environment (uv's project environment)
    // and its Python, the Pythons uv installs, uv's download cache,
    std::filesystem::path env_dir() const { return data_dir / "env"; }
    std::filesystem::path python() const { return env_dir() / "bin" / "python3"; }
    std::filesystem::path python_installs() const { return data_dir / "python"; }
    std::filesystem::path uv_cache() const { return data_dir / "uv-cache"; }
    // the engine's cache and the interface settings it keeps there,
    std::filesystem::path engine_cache() const { return data_dir / "cache"; }
    std::filesystem::path engine_ui_prefs() const { return engine_cache() / "ui-prefs.json"; }
    // and the logs: uv's output and the engine's.
    std::filesystem::path logs_dir() const { return data_dir / "logs"; }
    std::filesystem::path setup_log() const { return logs_dir() / "setup.log"; }
    std::filesystem::path server_log() const { return logs_dir() / "server.log"; }
};

// The three folders the window shell resolves, each resolved once and each
// on its own: one that cannot be resolved (no usable HOME or XDG folder, no
// path to the program) holds the resolver's text while the others work.
struct Folders {
    Result<std::filesystem::path> resource_dir;  // the shell's resource folder, <prefix>/lib/vondrel
    Result<std::filesystem::path> data_dir;      // <XDG data home>/<identifier>
    Result<std::filesystem::path> config_dir;    // <XDG config home>/<identifier>
    Result<Paths> paths;                         // from the first two; the resource folder's failure comes first
};

// Asks the shell for its folders, once; creates nothing.
Folders resolve_folders(const Config& config, Shell& shell);

// The handle's `Paths`, or the resolver's text.
const Result<Paths>& paths(const App& app);

// <XDG config home>/<identifier>/translations, or empty when the
// configuration folder cannot be resolved.
std::filesystem::path translations_dir(const App& app);

}  // namespace vondrel
