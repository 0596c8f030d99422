#pragma once
// Update packages (.tar.gz) built in memory for the installer's tests.
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/result.hpp"

namespace vondrel::test {

struct TarEntry {
    enum class Type { File, Directory, Symlink, HardLink, Fifo, CharDevice };
    std::string path;
    Type type = Type::File;
    std::string content;  // a file's bytes, or a link's target
    mode_t mode = 0644;
};

TarEntry file(std::string path, std::string content, mode_t mode = 0644);
TarEntry folder(std::string path, mode_t mode = 0755);
TarEntry symlink(std::string path, std::string target);
TarEntry special(std::string path, TarEntry::Type type, std::string target = {});

// A gzip-compressed pax tar archive of `entries`, in order.
std::string tar_gz(const std::vector<TarEntry>& entries);
// The same archive without compression.
std::string plain_tar(const std::vector<TarEntry>& entries);

// `bytes` gzip-compressed, with no archive inside.
std::string gzip_of(const std::string& bytes);

// `package` (a .tar.gz) written again as release tarballs are, by the
// packaging's own code (release_form.py beside this file runs
// cmake/package_finish.py): GNU tar format, sorted, owned by 0/0.
Result<std::string> in_release_form(const std::string& package);

// The tar format libarchive reads in `package` (ARCHIVE_FORMAT_TAR_*), or 0.
int tar_format_of(const std::string& package);

// A program of this machine that exits 0 for --version (/bin/true).
std::string runnable_program();

// A complete installation tree (bin/vondrel, a runnable program, the engine, bundle-type, a file
// named `marker` and the list of the tree's own entries), each path under
// `top` when it is not empty.
std::vector<TarEntry> installation_tree(const std::string& marker, const std::string& top = "");

}  // namespace vondrel::test
