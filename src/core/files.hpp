#pragma once
// Small file helpers whose failures carry the system's error text.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vondrel {

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates `dir` and missing parents (mode 0777 before the umask). An existing
// folder is fine.
Status create_dir_all(const std::filesystem::path& dir);

enum class Flush { No, ToDisk };

// Writes `bytes` to `path`, creating or truncating it. With Flush::ToDisk it
// returns only once the bytes are on the disk.
Status write_file(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::No);

// Closes `fd` after writing to it; a late write error that the close reports
// (network folders) is a failure. EINTR is not: on Linux the descriptor is
// closed then all the same, and what an fsync flushed stays flushed. `close`
// stands in for the system's in tests.
Status close_after_write(int fd, int (*close)(int) = ::close);

}  // namespace vondrel
