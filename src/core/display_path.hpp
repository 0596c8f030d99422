#pragma once
// How a path is shown to the user.
#include <filesystem>
#include <string>

namespace vondrel {

// `path` as UTF-8 text in the file system's display form: names in the
// encoding that G_FILENAME_ENCODING names are converted, and bytes that
// convert to nothing are shown as U+FFFD. For showing only: the text may not
// lead back to the same path.
std::string display_path(const std::filesystem::path& path);

// True when display_path(path) is not the path's own bytes, so that the
// text shown cannot stand for the path.
bool display_differs(const std::filesystem::path& path);

}  // namespace vondrel
