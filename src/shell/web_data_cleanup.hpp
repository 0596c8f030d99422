#pragma once
// WebKit keeps website data per origin, and the editor's origin is
// http://127.0.0.1:<engine port>. When the engine's port changes, the data of
// the old origin can never be reached again: this removes it, from WebKit's
// folders on disk, before WebKit's processes open them. Plain files, no GTK.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vondrel {

// An origin as WebKit 2.50 writes it in the "origin" file of its per-origin
// storage folders.
struct StoredOrigin {
    std::string protocol;
    std::string host;
    std::optional<std::uint16_t> port;
};

// The top origin and the origin of an "origin" file's bytes; nothing when
// they do not have the expected form.
std::optional<std::pair<StoredOrigin, StoredOrigin>> parse_origin_file(std::string_view bytes);

// Whether `origin` is an editor origin other than the one on `keep` (every
// editor origin when `keep` is nothing).
bool is_stale_editor_origin(const StoredOrigin& origin, std::optional<std::uint16_t> keep);

// Removes, under WebKit's base data folder `web_data`, the web storage,
// IndexedDB databases and per-origin storage of every editor origin whose
// port is not `keep`. Data of other origins stays. Failures are ignored (the
// data is retried at the next start).
void forget_stale_editor_data(const std::filesystem::path& web_data, std::optional<std::uint16_t> keep);

// The engine's port remembered in the data folder, or nothing.
std::optional<std::uint16_t> remembered_editor_port(const std::filesystem::path& data_dir);

// Removes the folders that WebKit made directly in the data folder before
// the website data had folders of its own there (one origin's storage per
// launch, never reached again).
void forget_old_web_data(const std::filesystem::path& data_dir);

}  // namespace vondrel
