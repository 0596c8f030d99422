#pragma once
// The pieces of the folder picker that need no dialog: where it opens and
// how its answer becomes a path text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace vondrel {

// `start` when it names an existing folder, else its parent when that is an
// existing folder, else nothing (the picker opens where it likes).
std::optional<std::filesystem::path> picker_start(const std::string& start);

// The local path of a file URI whose host is empty or "localhost", percent-
// decoded (bytes as they decode, not yet checked for UTF-8); nothing for any
// other URI, one without a path, or one whose path decodes to a NUL byte.
std::optional<std::string> file_uri_path(std::string_view uri);

// The chosen folder as text: the local path, or the path of a local file
// URI; invalid UTF-8 is replaced by U+FFFD. Nothing for other URIs.
std::optional<std::string> folder_choice_text(const FolderChoice& choice);

}  // namespace vondrel
