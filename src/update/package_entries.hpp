#pragma once
// Reading and checking the entries of an update package (.tar.gz in memory)
// before anything of it is written.
#include <archive.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/result.hpp"

namespace vondrel::package_detail {

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A reader over `tar_gz`; fails unless it is gzip-compressed.
Result<ArchivePtr> open_package(std::string_view tar_gz);

// "The update package is damaged: <libarchive's text>".
std::string damaged(archive* reader);

struct PackageEntry {
    enum class Kind { File, Directory, Symlink };
    Kind kind = Kind::File;
    std::string path;         // relative to the target folder, without the top folder; empty: nothing to write
    std::string link_target;  // for Symlink
    mode_t mode = 0;          // permission bits only: setuid, setgid and sticky are gone
    time_t mtime = 0;
};

// Limits of a package: folders deep, entries, and bytes once unpacked (four
// times the largest download accepted).
inline constexpr std::size_t kMaxPackageDepth = 64;
inline constexpr std::size_t kMaxPackageEntries = 100000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 4ull * 512 * 1024 * 1024;

// Every entry in archive order, once all of them have been found safe:
// relative paths without "..", no hard links, devices, FIFOs or sockets,
// links that stay inside, nothing written through a link, no entry twice,
// within the limits above. A single top folder that holds everything is
// removed from the paths.
Result<std::vector<PackageEntry>> read_package_entries(std::string_view tar_gz,
                                                       std::uint64_t max_unpacked = kMaxUnpackedBytes);

}  // namespace vondrel::package_detail
