/*
 * Finds out whether a new tree's program runs on this machine before the tree is put to use.
 * check_new_tree goes from cheap to costly: it compares ELF headers with the running program,
 * reads the bundle type, and only then starts the program through self_check. A wrong machine is
 * thus named in the error instead of showing up as a failed start.
 */
#include "update/program_check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "app/paths.hpp"
#include "core/child.hpp"
#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {
namespace {

namespace fs = std::filesystem;

// An x86-64 program gives "64-bit, machine 62", the number being the EM_ constant from elf.h.
std::string kind_text(const ElfKind& kind) {
    std::string bits = kind.elf_class == ELFCLASS64 ? "64-bit" : kind.elf_class == ELFCLASS32 ? "32-bit" : "unknown";
    return bits + ", machine " + std::to_string(kind.machine);
}

// True once `pid` has ended (it stays unreaped for Child::wait).
bool has_ended(pid_t pid) {
    // WNOWAIT leaves the exit status for Child::wait to collect. With WNOHANG the call also
    // returns 0 while the child runs, leaving si_pid 0, hence the zeroed struct and the
    // comparison.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

Result<ElfKind> read_elf_kind(const fs::path& program) {
    UniqueFd file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail("Couldn't read " + program.string() + ": " + sys_error(errno));
    // 16 bytes of e_ident, then e_type and e_machine: 20 bytes that lie at the same offsets in
    // 32-bit and 64-bit files.
    unsigned char header[EI_NIDENT + 4] = {};
    ssize_t got = ::pread(file.get(), header, sizeof header, 0);
    // A file shorter than the header fails here too, so the fields below are fully read.
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return fail(program.string() + " is not a program for Linux (no ELF header)");
    ElfKind kind;
    kind.elf_class = header[EI_CLASS];
    // e_type (2 bytes) then e_machine (2 bytes), in the file's byte order.
    const unsigned char* machine = header + EI_NIDENT + 2;
    // Little-endian bytes 3E 00 give 0x00 << 8 | 0x3E = 62; big-endian files store the high byte
    // first.
    kind.machine = header[EI_DATA] == ELFDATA2MSB ? (machine[0] << 8 | machine[1]) : (machine[1] << 8 | machine[0]);
    return kind;
}

Status self_check(const fs::path& program, std::chrono::milliseconds limit) {
    SpawnOptions options;
    options.program = program;
    options.args = {"--version"};
    options.in = Stdio::null();
    options.out = Stdio::null();
    options.err = Stdio::null();
    auto child = spawn(options);
    if (!child) return fail("The new version does not start: " + child.error());
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms, so the wait can end at the deadline even if the program hangs.
    while (!has_ended(child->pid()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more, so a program that ended during the last sleep still counts as in time. It
    // is unreaped until wait(), so its pid can't have passed to another process before kill().
    bool in_time = has_ended(child->pid());
    if (!in_time) child->kill();
    // A killed child is waited for as well, so no zombie remains. The timeout is reported before
    // the status, which would otherwise only say that a signal ended it.
    auto status = child->wait();
    if (!in_time) return fail("The new version does not start: " + program.string() + " --version did not end in time");
    if (!status) return fail("The new version does not start: " + status.error());
    if (!status->success())
        return fail("The new version does not start: " + program.string() + " --version " +
                    (status->exited ? "exited with status " + std::to_string(status->code) : "was killed by a signal"));
    return {};
}

Status check_new_tree(const fs::path& tree, const fs::path& running, std::chrono::milliseconds limit) {
    fs::path program = tree / tree_program();
    auto theirs = read_elf_kind(program);
    if (!theirs) return fail("The update package's " + tree_program().string() + " cannot run here: " + theirs.error());
    auto ours = read_elf_kind(running);
    if (!ours) return fail(ours.error());
    if (!(*theirs == *ours))
        return fail("The update package's " + tree_program().string() + " is for another machine (" +
                    kind_text(*theirs) + ", this one runs " + kind_text(*ours) + ")");
    // A missing or unreadable file is refused like a wrong word; trim allows for a final newline.
    auto type = read_file(tree / tree_bundle_type());
    if (!type || trim(*type) != "tarball")
        return fail("The update package is not a relocatable tree (its " + tree_bundle_type().string() +
                    " does not say tarball)");
    // Last, because it runs the package's own program; the checks before it only read files.
    return self_check(program, limit);
}

}  // namespace vondrel
