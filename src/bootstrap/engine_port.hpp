#pragma once
// The engine's port, remembered from one launch to the next: the editor's
// origin (http://127.0.0.1:<port>) names its web storage, so the same port
// keeps what the editor stored.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/files.hpp"
#include "core/result.hpp"

namespace vondrel {

// The port written in a port file's text: a decimal number from 1024 (ports
// below need privileges the engine lacks) to 65535, with white space around
// it allowed; nothing otherwise. Inline: the window shell reads it too, to
// know which editor origin's web data to keep.
inline std::optional<std::uint16_t> parse_engine_port(std::string_view text) {
    text = trim(text);
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 1024 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The port remembered in `file`, or nothing when the file is missing or does
// not hold one.
inline std::optional<std::uint16_t> remembered_engine_port(const std::filesystem::path& file) {
    auto text = read_file(file);
    if (!text || text->size() > 64) return std::nullopt;
    return parse_engine_port(*text);
}

// Whether a server could bind 127.0.0.1:`port` now the way servers do (with
// SO_REUSEADDR, so that the last engine's connections still in TIME_WAIT do
// not count; another program's listener does). The socket is closed again
// before answering.
bool port_is_free(std::uint16_t port);

// The port remembered in `file` when it is free, else any free port (free_port);
// the answer is remembered in `file` for the next launch (a file that cannot
// be written only costs that memory). Fails with free_port's message.
Result<std::uint16_t> engine_port(const std::filesystem::path& file);

}  // namespace vondrel
