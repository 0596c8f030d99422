#pragma once
// Symbolic links that lead nowhere: a folder on a drive that is not mounted.
#include <filesystem>
#include <optional>

namespace vondrel {

struct DanglingLink {
    std::filesystem::path link;    // the link itself
    std::filesystem::path target;  // what it points to, as written in it
};

// The first link on the way to `path` (the path itself included) whose
// target does not exist, or nothing. Meant for explaining a failure to create
// `path`: mkdir reports such a link as "File exists".
std::optional<DanglingLink> dangling_link_on(const std::filesystem::path& path);

}  // namespace vondrel
