/*
 * Reads and writes whole files and creates folder chains with direct system calls, turning errno
 * into the returned failure. Both transfer loops retry after EINTR and carry on after short
 * counts.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

Result<std::string> read_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(sys_error(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(sys_error(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Status create_dir_all(const std::filesystem::path& dir) {
    if (dir.empty()) return fail(sys_error(ENOENT));
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int err = errno;
    struct stat st;
    // stat follows links, so a link to a folder passes, while a dangling one fails with EEXIST.
    // The saved err survives stat overwriting errno.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    if (err != ENOENT) return fail(sys_error(err));
    auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return fail(sys_error(err));
    // With only a present, a/b/c fails with ENOENT, the recursion makes a/b, and the second mkdir
    // makes c.
    if (auto made = create_dir_all(parent); !made) return made;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    err = errno;
    // Another process may have made the folder since the first try, which counts as success.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(sys_error(err));
}

Status write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail(sys_error(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(sys_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (flush == Flush::ToDisk && ::fsync(fd.get()) != 0) return fail(sys_error(errno));
    // The descriptor is handed over so that an error reported only by close still reaches the
    // caller.
    return close_after_write(fd.release());
}

Status close_after_write(int fd, int (*close)(int)) {
    if (close(fd) == 0 || errno == EINTR) return {};
    return fail(sys_error(errno));
}

}  // namespace vondrel
