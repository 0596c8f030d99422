#pragma once
// Installing an update package in place of the running installation.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "core/result.hpp"

namespace vondrel {

// The installed tree: <prefix>/bin/vondrel and <prefix>/lib/vondrel. The
// package build writes <prefix>/lib/vondrel/bundle-type ("tarball" for the
// relocatable tree, "deb" for the system package); a tree without it is a
// development build.
struct Installation {
    std::filesystem::path prefix;
    std::string bundle_type;  // the file's word, or "unknown"
    // Folders an update must never replace: the songs, data and
    // configuration folders. The install refuses when one lies in the tree.
    std::vector<std::filesystem::path> keep;
};

// Reads the installation whose resource folder is <prefix>/lib/vondrel.
Installation installation_at(const std::filesystem::path& resource_dir);

// Fails, saying why, unless the tree is a relocatable one that this user can
// replace in place (the prefix and the folder holding it are writable).
Status check_updatable(const Installation& installation);

// Extracts a .tar.gz held in memory into the empty folder `into`, removing
// its single top folder when it has one. Refuses absolute paths, "..",
// links that leave `into`, hard links, devices and FIFOs; strips setuid and
// setgid. On failure nothing extracted is left behind.
Status extract_package(std::string_view tar_gz, const std::filesystem::path& into);
// The same, calling `on_entry` before each entry is written; a failure it
// returns stops the extraction (and nothing is left behind).
Status extract_package_with(std::string_view tar_gz, const std::filesystem::path& into,
                            const std::function<Status()>& on_entry);

// Refuses, before anything is written, when the prefix holds anything the
// package did not install or one of the folders to keep. Then extracts
// `tar_gz` into a staging folder beside the prefix, checks the layout
// (bin/vondrel, lib/vondrel/resources/app/vondrel.py) and exchanges the two
// trees in one step (two renames where the file system cannot exchange).
// Any failure leaves the old tree in place and runnable.
Status install_package(const Installation& installation, std::string_view tar_gz);

// Finishes or undoes what an install cut short left beside `prefix`: a
// missing prefix with exactly one tree moved aside gets it back; staging
// folders go, and trees moved aside go when they hold only the package's
// own files and none of `keep`. Returns one text per thing worth saying.
std::vector<std::string> recover_installation(const std::filesystem::path& prefix,
                                              const std::vector<std::filesystem::path>& keep);

}  // namespace vondrel
