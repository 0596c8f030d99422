#pragma once
// The free space of the file system that holds the data folder, for the
// first setup's warning that the downloads will not fit.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/result.hpp"

namespace vondrel {

struct App;

// Answers the bytes an unprivileged user may still write on the file system
// that holds a path; the failure is the system's error text.
using FreeSpaceReader = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;

// statvfs: the blocks available to unprivileged users times the fragment size.
Result<std::uint64_t> statvfs_free_space(const std::filesystem::path& path);

// Reads the free space of `data_dir`'s file system and keeps it in the
// progress record; a failed reading keeps nothing (no warning is drawn).
void note_free_space(App& app, const std::filesystem::path& data_dir,
                     const FreeSpaceReader& read = statvfs_free_space);

}  // namespace vondrel
