#pragma once
// Handing a folder or an address to the desktop (xdg-open): the one place a
// program opens something outside itself.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vondrel {

// Hands `target` unchanged to xdg-open, with stdin on /dev/null, not waiting
// for it (xdg-open may stay until the file manager or browser ends; it is
// reaped in the background). The failure is the spawn's own text: a missing
// xdg-open is `sys_error(ENOENT)`. `target` must not begin with "-"
// (xdg-open takes no "--"): an address begins with its scheme.
Status open_with_desktop(const std::string& target);

// Opens `folder` in the desktop's file manager: `open_with_desktop` of
// `open_folder_argument(folder)`.
Status open_folder(const std::filesystem::path& folder);

// What `open_folder` hands to xdg-open: `folder` made absolute (against the
// working folder, where the shell creates a relative songs folder), so that
// no folder name is ever read as an option.
std::string open_folder_argument(const std::filesystem::path& folder);

}  // namespace vondrel
