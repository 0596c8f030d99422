/*
 * Walks a path component by component and returns the first symbolic link whose target is missing,
 * along with its text unresolved.
 */
#include "core/dangling_link.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vondrel {

namespace {

std::optional<std::filesystem::path> link_target(const std::filesystem::path& link) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink writes no terminating NUL, so its count sets the length.
    target.resize(static_cast<std::size_t>(n));
    return std::filesystem::path(target);
}

}  // namespace

std::optional<DanglingLink> dangling_link_on(const std::filesystem::path& path) {
    std::filesystem::path walked;
    for (const auto& part : path) {
        walked /= part;
        struct stat st;
        if (::lstat(walked.c_str(), &st) != 0) return std::nullopt;  // nothing further exists
        if (!S_ISLNK(st.st_mode)) continue;
        // lstat saw the link itself; stat follows it, so success means the whole chain resolves.
        if (::stat(walked.c_str(), &st) == 0) continue;
        // Other errors, such as ELOOP, don't prove the target missing.
        if (errno != ENOENT) return std::nullopt;
        auto target = link_target(walked);
        if (!target) return std::nullopt;
        return DanglingLink{walked, *target};
    }
    return std::nullopt;
}

}  // namespace vondrel
