#pragma once
// The file in the data folder that remembers the engine's port from one
// launch to the next. The start-up reads and writes it; the window shell
// reads it to know which editor origin's web data to keep. Both find the
// port again in the web data itself when the file is lost.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/paths.hpp"
#include "core/files.hpp"
#include "core/stored_origins.hpp"
#include "core/text.hpp"

namespace vondrel {

// The port written in a port file's text: a decimal number from 1024 (ports
// below need privileges the engine lacks) to 65535, with white space around
// it allowed; nothing otherwise.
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

// The editor's port to keep for the data folder `data_dir`: the one its port
// file remembers, else, when the file is missing or damaged, the port of the
// editor origin whose web data was used last (so that what the editor stored
// is not lost with the file); nothing for a data folder without either.
inline std::optional<std::uint16_t> kept_engine_port(const std::filesystem::path& data_dir) {
    if (auto remembered = remembered_engine_port(engine_port_file(data_dir))) return remembered;
    auto found = last_used_editor_port(web_data_dir(data_dir));
    return found && *found >= 1024 ? found : std::nullopt;
}

}  // namespace vondrel
