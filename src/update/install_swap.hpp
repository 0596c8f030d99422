#pragma once
// The installer with its renames supplied by the caller, so that tests can
// make a swap fail at a chosen step.
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "update/install.hpp"

namespace vondrel {

// rename(2)'s contract: 0, or -1 with errno set.
using RenameFunction = std::function<int(const char* from, const char* to)>;

Status install_package_with(const Installation& installation, std::string_view tar_gz,
                            const RenameFunction& rename_path);

}  // namespace vondrel
