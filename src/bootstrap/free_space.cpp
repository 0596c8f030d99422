/*
 * Reads a file system's free bytes through a replaceable reader and stores them in the progress
 * record.
 */
#include "bootstrap/free_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>

#include "app/app.hpp"
#include "bootstrap/progress.hpp"
#include "core/sys_error.hpp"

namespace vondrel {

Result<std::uint64_t> statvfs_free_space(const std::filesystem::path& path) {
    struct statvfs fs {};
    int rc;
    do {
        rc = ::statvfs(path.c_str(), &fs);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(sys_error(errno));
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes give 8,192,000,000, too much for
    // 32 bits.
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

// With the default reader `data_dir` must already exist, or statvfs fails and nothing is stored.
void note_free_space(App& app, const std::filesystem::path& data_dir, const FreeSpaceReader& read) {
    auto free = read(data_dir);  // outside the lock: a file-system call
    if (!free) return;
    progress(app, [&](Progress& p) { p.free_space = *free; });
}

}  // namespace vondrel
