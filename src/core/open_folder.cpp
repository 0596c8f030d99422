#include "core/open_folder.hpp"

#include "core/child.hpp"

namespace vondrel {

Status open_with_desktop(const std::string& target) {
    SpawnOptions options;
    options.program = "xdg-open";
    options.args = {target};
    options.in = Stdio::null();
    return spawn_detached(options);
}

Status open_folder(const std::filesystem::path& folder) { return open_with_desktop(open_folder_argument(folder)); }

std::string open_folder_argument(const std::filesystem::path& folder) {
    // xdg-open reads an argument that begins with "-" as an option and takes
    // no "--": an absolute path can never be one.
    if (folder.is_absolute()) return folder.string();
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (!error) return absolute.string();
    return (std::filesystem::path(".") / folder).string();  // no working folder: still a path
}

}  // namespace vondrel
