#pragma once
// The engine's port, remembered from one launch to the next: the editor's
// origin (http://127.0.0.1:<port>) names its web storage, so the same port
// keeps what the editor stored.
#include <cstdint>
#include <filesystem>

#include "app/engine_port_file.hpp"
#include "core/result.hpp"

namespace vondrel {

// Whether a server could bind 127.0.0.1:`port` now the way servers do (with
// SO_REUSEADDR, so that the last engine's connections still in TIME_WAIT do
// not count; another program's listener does). The socket is closed again
// before answering.
bool port_is_free(std::uint16_t port);

// The port to keep for the data folder `data_dir` (kept_engine_port: the one
// its port file remembers, else the one its editor web data was stored
// under) when it is free, else any free port (free_port). A port found in
// the web data is remembered in the port file again; a new port is
// remembered only when there was none to keep: a kept port that another
// program holds for now stays remembered, so that its editor origin and the
// web data stored under it come back once it is free (a file that cannot be
// written only costs that memory). Fails with free_port's message.
Result<std::uint16_t> engine_port(const std::filesystem::path& data_dir);

}  // namespace vondrel
