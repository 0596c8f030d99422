/*
 * Keeps unfinished downloads under temporary names beside their targets and cleans up those a
 * crash leaves behind. create_partial_beside reserves a random name, move_into_place gives the
 * finished file its real one, and discard_partial deletes an abandoned one. PartialJournal lists
 * partial files on disk so that a later run can sweep them. Each change reads the whole list and
 * writes it back without a lock, so calls on one journal file must not overlap.
 */
#include "shell/download_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"
#include "shell/application_name.hpp"

namespace vondrel {

namespace {

constexpr std::string_view kPartialSuffix = ".part";
constexpr std::string_view kWebKitSuffix = ".wkdownload";
constexpr int kTag = 6;  // random characters in a partial file's name

std::string random_tag() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // The array's size counts its closing NUL: 37 minus 2 is 35, the index of the last of 36
    // characters.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    std::string tag;
    for (int i = 0; i < kTag; ++i) tag += alphabet[pick(device)];
    return tag;
}

int rename_no_replace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// `name` cut to fit a file name of at most 255 bytes with the partial
// file's ending, at a UTF-8 character boundary.
std::string partial_stem(std::string name) {
    // That leaves 255 - (1 + 6 + 5) = 243 bytes. If a three-byte character fills bytes 242 to 244,
    // the cut steps back from 243 to 242 and drops it whole.
    const std::size_t room = 255 - (1 + kTag + kPartialSuffix.size());
    if (name.size() <= room) return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

}  // namespace

Result<std::filesystem::path> create_partial_beside(const std::filesystem::path& target) {
    const std::string name = partial_stem(target.filename().string());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto partial = target.parent_path() / (name + "." + random_tag() + std::string(kPartialSuffix));
        // O_EXCL makes creation fail on an existing name, so no other file is ever taken over;
        // only that failure is worth another tag. Mode 0666 is narrowed by the umask and stays
        // with the file through the final rename.
        UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd) return partial;
        if (errno != EEXIST) return fail(sys_error(errno));
    }
    return fail(sys_error(EEXIST));
}

bool is_partial_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t tail = 1 + kTag + kPartialSuffix.size();  // ".<tag>.part"
    if (name.size() <= tail || !name.ends_with(kPartialSuffix)) return false;
    // In "a.txt.abc123.part", 17 bytes long, the dot is looked for at 17 - 12 = 5 and the tag at 6
    // to 11.
    if (name[name.size() - tail] != '.') return false;
    return std::all_of(name.end() - static_cast<long>(tail) + 1, name.end() - static_cast<long>(kPartialSuffix.size()),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

Status move_into_place(const std::filesystem::path& partial, const std::filesystem::path& target, bool replace) {
    if (replace) {
        if (::rename(partial.c_str(), target.c_str()) != 0) return fail(sys_error(errno));
        return {};
    }
    if (rename_no_replace(partial.c_str(), target.c_str()) == 0) return {};
    const int err = errno;
    // Only these two errors mean that the rename flag is not supported. Others, such as EEXIST for
    // a taken target, are the real outcome and must not reach the fallback.
    if (err != EINVAL && err != ENOSYS) return fail(sys_error(err));
    // A file system without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (::link(partial.c_str(), target.c_str()) != 0) return fail(sys_error(errno));
    ::unlink(partial.c_str());
    return {};
}

void discard_partial(const std::filesystem::path& partial) {
    ::unlink(partial.c_str());
    ::unlink((partial.string() + std::string(kWebKitSuffix)).c_str());
}

PartialJournal::PartialJournal(std::filesystem::path file, Report report)
    : file_(std::move(file)), report_(std::move(report)) {
    if (!report_) {
        report_ = [](const std::string& text) { log_line(text); };
    }
}

void PartialJournal::tell(const std::string& what, const std::string& error) {
    // Only the first failure is reported, so a journal that stays unusable does not add a message
    // for each download.
    if (told_) return;
    told_ = true;
    report_("the list of downloads in progress " + file_.string() + " can't be " + what + " (" + error +
            "); partial files of downloads cut short may be left beside their targets");
}

Result<std::vector<std::filesystem::path>> PartialJournal::read() const {
    std::vector<std::filesystem::path> entries;
    struct stat st;
    // A missing journal is an empty list, not an error. Since lstat does not follow links, a
    // dangling symbolic link goes on to read_file instead of passing for a missing file.
    if (::lstat(file_.c_str(), &st) != 0 && errno == ENOENT) return entries;
    auto bytes = read_file(file_);
    if (!bytes) return fail(bytes.error());
    std::size_t start = 0;
    // Entries end in NUL, the one byte no path can hold, so names with line breaks survive. Bytes
    // after the last NUL are an incomplete entry and are ignored.
    for (std::size_t end; (end = bytes->find('\0', start)) != std::string::npos; start = end + 1) {
        if (end > start) entries.emplace_back(bytes->substr(start, end - start));
    }
    return entries;
}

Status PartialJournal::write(const std::vector<std::filesystem::path>& entries) const {
    // An empty list is stored as no file at all, which read understands; a file already gone is
    // fine.
    if (entries.empty()) {
        if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return fail(sys_error(errno));
        return {};
    }
    std::string bytes;
    for (const auto& entry : entries) {
        bytes += entry.string();
        bytes += '\0';
    }
    // The new list is written beside the old one and renamed over it, so a failed write leaves the
    // old entries intact.
    auto next = file_;
    next += ".new";
    if (auto written = write_file(next, bytes); !written) {
        ::unlink(next.c_str());
        return written;
    }
    if (::rename(next.c_str(), file_.c_str()) != 0) {
        const int err = errno;
        ::unlink(next.c_str());
        return fail(sys_error(err));
    }
    return {};
}

void PartialJournal::add(const std::filesystem::path& partial) {
    auto entries = read();
    // What cannot be read is not written over: its entries stay for a sweep.
    if (!entries) return tell("read", entries.error());
    entries->push_back(partial);
    if (auto written = write(*entries); !written) tell("written", written.error());
}

void PartialJournal::remove(const std::filesystem::path& partial) {
    auto entries = read();
    if (!entries) return tell("read", entries.error());
    std::erase(*entries, partial);
    if (auto written = write(*entries); !written) tell("written", written.error());
}

// Discards listed files without knowing whether a download still writes to them, so it belongs
// before the first add of a run.
void PartialJournal::sweep() {
    auto entries = read();
    if (!entries) return tell("read", entries.error());
    // Only names of the partial form: a damaged journal removes nothing else.
    for (const auto& entry : *entries) {
        // A relative entry would depend on the current directory, so it is skipped.
        if (entry.is_absolute() && is_partial_name(entry)) discard_partial(entry);
    }
    if (auto written = write({}); !written) tell("written", written.error());
}

}  // namespace vondrel
