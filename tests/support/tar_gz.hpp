#pragma once
// Builds .tar.gz archives in memory for the update tests.
#include <string>
#include <vector>

namespace vondrel::test {

struct TarEntry {
    enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice };
    std::string path;
    Kind kind = Kind::File;
    std::string content;  // a file's bytes, or a link's target
    int mode = 0644;
};

std::string tar_gz(const std::vector<TarEntry>& entries);

// A tree an update may install: bin/vondrel, the engine project and the
// bundle type, under `top` (no top folder when empty), plus `extra`.
std::vector<TarEntry> installable_tree(const std::string& top, const std::string& marker = "new tree");

}  // namespace vondrel::test
