#pragma once
// Whether the program of a new installation tree can run here, checked
// before the tree replaces one that can.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vondrel {

struct ElfKind {
    unsigned char elf_class = 0;  // e_ident[EI_CLASS]
    unsigned machine = 0;         // e_machine
    bool operator==(const ElfKind&) const = default;
};

// The class and machine of an ELF file's header; fails for anything else.
Result<ElfKind> read_elf_kind(const std::filesystem::path& program);

// The new tree's bin/vondrel has the class and machine of `running` (the
// running program), its lib/vondrel/bundle-type says "tarball", and
// `bin/vondrel --version` exits 0 within `limit` (its libraries load).
Status check_new_tree(const std::filesystem::path& tree, const std::filesystem::path& running,
                      std::chrono::milliseconds limit);

// Runs `program --version` with no input and output and waits at most
// `limit`; fails unless it exits 0 in time.
Status self_check(const std::filesystem::path& program, std::chrono::milliseconds limit);

}  // namespace vondrel
