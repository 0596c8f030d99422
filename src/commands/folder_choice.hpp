#pragma once
// The pieces of the folder picker that need no dialog: where it opens and
// how its answer becomes a path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace vondrel {

// `start` when it names an existing folder, else its parent when that is an
// existing folder, else nothing (the picker opens where it likes).
std::optional<std::filesystem::path> picker_start(const std::filesystem::path& start);

// The local path of a file URI whose host is empty or "localhost", percent-
// decoded (bytes as they decode, not yet checked for UTF-8); nothing for any
// other URI, one without a path, or one whose path decodes to a NUL byte.
std::optional<std::string> file_uri_path(std::string_view uri);

// The chosen folder, byte for byte: the local path, or the path of a local
// file URI. Nothing for other URIs.
std::optional<std::filesystem::path> folder_choice_path(const FolderChoice& choice);

}  // namespace vondrel
