#pragma once
// The folders of one run.
#include <filesystem>

#include "core/result.hpp"

namespace vondrel {

struct App;

struct Paths {
    std::filesystem::path app_dir;   // <resources>/resources/app: the engine project
    std::filesystem::path bin_dir;   // <resources>/resources/bin: uv
    std::filesystem::path data_dir;  // <XDG data home>/com.quorlane.vondrel
};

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

// Resolves the folders; creates nothing. Fails with the resolver's text.
Result<Paths> paths(App& app);

// <XDG config home>/com.quorlane.vondrel/translations, or empty when the
// configuration folder cannot be resolved.
std::filesystem::path translations_dir(App& app);

}  // namespace vondrel
