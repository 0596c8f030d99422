#pragma once
// What WebKit keeps on disk per origin, read as plain files: which editor
// origins (http://127.0.0.1:<port>) have web storage, IndexedDB databases or
// per-origin storage under a base data folder, and when each was last used.
// The start-up reads it to find the editor's port again when nothing else
// remembers it; the window shell to remove what no editor can reach.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One file or folder of an editor origin's data.
struct EditorData {
    std::uint16_t port = 0;
    std::filesystem::path path;
    std::filesystem::file_time_type used;  // the newest change of a file in it
};

// Every file and folder of editor origins' data under WebKit's base data
// folder `web_data`: localstorage/http_127.0.0.1_<port>.localstorage (and its
// -wal and -shm files), databases/indexeddb[/v1]/http_127.0.0.1_<port>/, and
// storage/<top>/<origin>/ whose top origin is an editor's. What cannot be
// read is left out.
std::vector<EditorData> stored_editor_data(const std::filesystem::path& web_data);

// The port of the editor origin whose data was used last, or nothing when no
// editor origin has data under `web_data`.
std::optional<std::uint16_t> last_used_editor_port(const std::filesystem::path& web_data);

}  // namespace vondrel
