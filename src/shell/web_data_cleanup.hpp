#pragma once
// WebKit keeps website data per origin, and the editor's origin is
// http://127.0.0.1:<engine port>. When the engine's port changes, the data of
// the old origin can never be reached again: this removes it, from WebKit's
// folders on disk, before WebKit's processes open them. Plain files, no GTK.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/stored_origins.hpp"

namespace vondrel {

// Removes, under WebKit's base data folder `web_data`, the web storage,
// IndexedDB databases and per-origin storage of every editor origin whose
// port is not `keep`. Data of other origins stays. Failures are ignored (the
// data is retried at the next start).
void forget_stale_editor_data(const std::filesystem::path& web_data, std::optional<std::uint16_t> keep);

// Removes the folders that WebKit made directly in the data folder before
// the website data had folders of its own there (one origin's storage per
// launch, never reached again).
void forget_old_web_data(const std::filesystem::path& data_dir);

}  // namespace vondrel
