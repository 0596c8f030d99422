#include "shell/download_files.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

namespace {

constexpr std::string_view kPartialSuffix = ".part";
constexpr std::string_view kWebKitSuffix = ".wkdownload";
constexpr int kTag = 6;  // random characters in a partial file's name

std::string random_tag() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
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

std::vector<std::filesystem::path> PartialJournal::read() const {
    std::vector<std::filesystem::path> entries;
    auto bytes = read_file(file_);
    if (!bytes) return entries;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes->find('\0', start)) != std::string::npos; start = end + 1) {
        if (end > start) entries.emplace_back(bytes->substr(start, end - start));
    }
    return entries;
}

void PartialJournal::write(const std::vector<std::filesystem::path>& entries) const {
    if (entries.empty()) {
        ::unlink(file_.c_str());
        return;
    }
    std::string bytes;
    for (const auto& entry : entries) {
        bytes += entry.string();
        bytes += '\0';
    }
    auto next = file_;
    next += ".new";
    if (!write_file(next, bytes) || ::rename(next.c_str(), file_.c_str()) != 0) {
        ::unlink(next.c_str());
    }
}

void PartialJournal::add(const std::filesystem::path& partial) {
    auto entries = read();
    entries.push_back(partial);
    write(entries);
}

void PartialJournal::remove(const std::filesystem::path& partial) {
    auto entries = read();
    std::erase(entries, partial);
    write(entries);
}

void PartialJournal::sweep() {
    // Only names of the partial form: a damaged journal removes nothing else.
    for (const auto& entry : read()) {
        if (entry.is_absolute() && is_partial_name(entry)) discard_partial(entry);
    }
    write({});
}

}  // namespace vondrel
