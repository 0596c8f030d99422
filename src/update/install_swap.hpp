#pragma once
// The installer with its file-system steps supplied by the caller, so that
// tests can make a swap fail, or the process end, at a chosen step.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/install_gate.hpp"
#include "core/result.hpp"
#include "update/install.hpp"

namespace vondrel {

// rename(2)'s contract: 0, or -1 with errno set.
using RenameFunction = std::function<int(const char* from, const char* to)>;

// The points an install passes, in order.
enum class InstallStep {
    Extracting,  // part of the package is written into the staging folder
    Staged,      // the new tree is complete and on the disk, beside the prefix
    Swapping,    // between the two renames, or right after the exchange
    Swapped,     // the new tree is at the prefix, the old one aside
};

struct InstallHooks {
    RenameFunction rename_path;    // rename(2)
    RenameFunction exchange_paths; // renameat2(RENAME_EXCHANGE)
    // Whether the unpacked tree's program can run here (ELF class and
    // machine, bundle type, a self-check run).
    std::function<Status(const std::filesystem::path& tree)> check_tree;
    std::function<void(InstallStep)> at_step = [](InstallStep) {};
    InstallGate* gate = &install_gate();
};

// The real system calls.
InstallHooks system_install_hooks();

Status install_package_with(const Installation& installation, std::string_view tar_gz, const InstallHooks& hooks);

}  // namespace vondrel
