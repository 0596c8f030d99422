#pragma once
// Installing an update package in place of the running installation.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vondrel {

// The installed tree: <prefix>/bin/vondrel and <prefix>/lib/vondrel. The
// package build writes <prefix>/lib/vondrel/bundle-type ("tarball" for the
// relocatable tree, "deb" for the system package); a tree without it is a
// development build.
struct Installation {
    std::filesystem::path prefix;
    std::string bundle_type;  // the file's word, or "unknown"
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

// Extracts `tar_gz` into a staging folder beside the prefix, checks the
// layout (bin/vondrel, lib/vondrel/resources/app/vondrel.py), then swaps it
// in by renames. Any failure leaves the old tree in place and runnable; on
// success nothing of the old tree is left.
Status install_package(const Installation& installation, std::string_view tar_gz);

}  // namespace vondrel
