// Writing a checked update package into an empty folder. Every path is
// opened relative to the target folder without following links, and no file
// that exists is ever replaced.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"
#include "update/install.hpp"
#include "update/package_entries.hpp"

namespace vondrel {
namespace {

using package_detail::PackageEntry;

// Callers pass errno as an argument, which saves its value before the string building here can
// change it.
std::string write_failure(const std::string& path, int errnum) {
    return "Couldn't write " + path + " from the update package: " + sys_error(errnum);
}

// The folder that holds `path` (relative to `root`), created when missing.
Result<UniqueFd> open_parent(int root, const std::string& path) {
    // Works on a duplicate, because the loop replaces `folder` at each level and the caller's root
    // descriptor has to stay open for the next entries.
    UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder) return fail(write_failure(path, errno));
    std::size_t start = 0;
    // Handles the parts before the last slash only: "a/b/c" creates and opens "a" and "b", and
    // leaves "c" to the caller. A path without a slash gives the root itself.
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        std::string part = path.substr(start, slash - start);
        // An existing name is accepted here because many entries share a folder; whether it really
        // is a folder is settled by the open below.
        if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(write_failure(path, errno));
        // O_NOFOLLOW with O_DIRECTORY makes a symlink or a file in the middle of a path an error.
        // Without it, a link unpacked earlier could lead later entries out of the target folder.
        UniqueFd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return fail(write_failure(path, errno));
        folder = std::move(next);
    }
    return folder;
}

// The file-creation mask, read without changing it (umask(2) would change it
// for every thread for a moment); 022 when the kernel does not say.
mode_t read_creation_mask() {
    auto status = read_file("/proc/self/status");
    if (status) {
        // The leading newline ties the match to the start of a line. The 7 below skips "\nUmask:",
        // and strtoul passes over the blanks and reads the rest as octal.
        auto at = status->find("\nUmask:");
        if (at != std::string::npos) {
            unsigned long mask = std::strtoul(status->c_str() + at + 7, nullptr, 8);
            return static_cast<mode_t>(mask & 0777);
        }
    }
    return 022;
}

mode_t creation_mask() {
    static const mode_t mask = read_creation_mask();  // the shell never changes it
    return mask;
}

// A path ending in a slash would give an empty name, so entry paths must come without one.
std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may take only part of the data, so the loop continues from where it stopped; `path` serves
// the error message only.
Status write_all(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(write_failure(path, errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Status write_file(archive* reader, int parent, const PackageEntry& entry) {
    std::string name = base_name(entry.path);
    // O_EXCL fails on any existing name, even a dangling symlink. The file stays private to its
    // owner until the final mode is set after the last write.
    UniqueFd file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(write_failure(entry.path, errno));
    char buffer[65536];
    for (;;) {
        // Reads the entry whose header write_entries fetched last; 0 marks the end of its data.
        la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
        if (n < 0) return fail(package_detail::damaged(reader));
        if (n == 0) break;
        if (auto written = write_all(file.get(), buffer, static_cast<std::size_t>(n), entry.path); !written)
            return written;
    }
    // Leaves the access time alone and sets the modification time in whole seconds. This has to
    // follow the writes, which would otherwise update it again.
    const timespec times[2] = {{0, UTIME_OMIT}, {entry.mtime, 0}};
    // fchmod ignores the process mask, so it is applied by hand: 0775 with mask 022 gives 0755.
    if (::fchmod(file.get(), entry.mode & ~creation_mask()) != 0 || ::futimens(file.get(), times) != 0)
        return fail(write_failure(entry.path, errno));
    // Closed explicitly because some file systems report a failed write only at close. release()
    // gives up ownership first, so the descriptor is not closed twice.
    if (::close(file.release()) != 0) return fail(write_failure(entry.path, errno));
    return {};
}

Status write_directory(int parent, const PackageEntry& entry) {
    std::string name = base_name(entry.path);
    // The folder may exist already, when an entry inside it came first and open_parent made it
    // with 0755. The mode set below then replaces that one.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return fail(write_failure(entry.path, errno));
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(write_failure(entry.path, errno));
    // fstatat succeeded, so errno says nothing useful here; EEXIST is given as the reason that
    // something else holds the name.
    if (!S_ISDIR(st.st_mode)) return fail(write_failure(entry.path, EEXIST));
    // The owner keeps full access so that a later update can replace the tree.
    if (::fchmodat(parent, name.c_str(), (entry.mode & ~creation_mask()) | 0700, 0) != 0) return fail(write_failure(entry.path, errno));
    return {};
}

Status write_entry(archive* reader, int root, const PackageEntry& entry) {
    auto parent = open_parent(root, entry.path);
    if (!parent) return fail(parent.error());
    switch (entry.kind) {
        // Only files read data from the archive; the other kinds are complete with their header.
        case PackageEntry::Kind::File: return write_file(reader, parent->get(), entry);
        case PackageEntry::Kind::Directory: return write_directory(parent->get(), entry);
        case PackageEntry::Kind::Symlink:
            // The target is stored as text and not resolved here. An existing name makes the call
            // fail rather than being replaced.
            if (::symlinkat(entry.link_target.c_str(), parent->get(), base_name(entry.path).c_str()) != 0)
                return fail(write_failure(entry.path, errno));
            return {};
    }
    return {};
}

Status write_entries(std::string_view tar_gz, const std::vector<PackageEntry>& entries, int root,
                     const std::function<Status()>& on_entry) {
    // Second pass over the same bytes: the list from the first pass and the headers read here are
    // matched by position alone, so `entries` needs one element per header, in archive order.
    auto reader = package_detail::open_package(tar_gz);
    if (!reader) return fail(reader.error());
    for (const auto& entry : entries) {
        archive_entry* header = nullptr;
        int read = archive_read_next_header(reader->get(), &header);
        // Reaching the end of the archive early also counts as damage, since the list promised
        // another header.
        if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return fail(package_detail::damaged(reader->get()));
        // Skipped only after its header has been read; skipping sooner would pair each later entry
        // with the wrong header.
        if (entry.path.empty()) continue;
        // Asked before each entry that will be written; a failure stops the unpacking and is
        // passed on unchanged.
        if (auto go_on = on_entry(); !go_on) return go_on;
        if (auto written = write_entry(reader->get(), root, entry); !written) return written;
    }
    return {};
}

Status require_empty_folder(const std::filesystem::path& into) {
    std::error_code ec;
    if (!std::filesystem::is_directory(into, ec)) return fail("Couldn't unpack the update: " + into.string() + " is not a folder");
    // A folder that cannot be read also ends here, so unpacking starts only where emptiness was
    // confirmed.
    if (!std::filesystem::is_empty(into, ec) || ec)
        return fail("Couldn't unpack the update: " + into.string() + " is not empty");
    return {};
}

// Keeps the folder itself and ignores errors, so that one stubborn item does not stop the rest
// from being removed. remove_all deletes symlinks without touching their targets.
void remove_contents(const std::filesystem::path& folder) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

}  // namespace

Status extract_package(std::string_view tar_gz, const std::filesystem::path& into) {
    return extract_package_with(tar_gz, into, [] { return Status{}; });
}

Status extract_package_with(std::string_view tar_gz, const std::filesystem::path& into,
                            const std::function<Status()>& on_entry) {
    // The list is read before the target is touched, so a package refused here leaves the disk as
    // it was.
    auto entries = package_detail::read_package_entries(tar_gz);
    if (!entries) return fail(entries.error());
    // Also what permits the cleanup below: as the folder started empty, clearing it after a
    // failure removes what this run wrote and no earlier files.
    if (auto empty = require_empty_folder(into); !empty) return empty;
    UniqueFd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return fail("Couldn't unpack the update into " + into.string() + ": " + sys_error(errno));
    auto written = write_entries(tar_gz, *entries, root.get(), on_entry);
    if (!written) remove_contents(into);
    return written;
}

}  // namespace vondrel
