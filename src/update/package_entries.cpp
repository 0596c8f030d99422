/*
 * Turns a .tar.gz held in memory into a checked list of entries and writes nothing.
 * read_package_entries walks the headers once, and check_entry judges each entry alone and
 * normalizes its path. strip_top_folder then shortens the paths, and check_tree judges the entries
 * against each other. That order matters: links are resolved from the paths as they will lie in
 * the target folder, so a link that climbs out of the removed top folder counts as leaving the
 * package.
 */
#include "update/package_entries.hpp"

#include <archive_entry.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>

namespace vondrel::package_detail {
namespace {

using Parts = std::vector<std::string>;

// Links followed while resolving one entry, nested ones included. A cycle such as a -> b -> a uses
// them up and is refused like a link that leaves the package.
constexpr int kMaxLinkHops = 40;

std::string unsafe(std::string_view path, std::string_view why) {
    return "The update package is unsafe: " + std::string(path) + " " + std::string(why);
}

// The components of a relative path, "." and empty ones dropped.
Parts split(std::string_view path) {
    // "a/./b//" gives {a, b}. A ".." is kept, because check_entry refuses it in names while
    // resolve follows it in link targets.
    Parts parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// Joins the first `count` parts; a count of 0 gives the empty string, which stands for the package
// root.
std::string join(const Parts& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// The UTF-8 form is null when the name can't be converted; the raw name is tried then. Both can be
// null, which check_entry tests.
const char* entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    return name ? name : archive_entry_pathname(entry);
}

const char* entry_link(archive_entry* entry) {
    const char* target = archive_entry_symlink_utf8(entry);
    return target ? target : archive_entry_symlink(entry);
}

// Judges an entry without knowing the others. A relative link target may contain ".." here, since
// whether it leaves the package depends on the folder it starts from and on other links;
// check_tree decides that.
Result<PackageEntry> check_entry(archive_entry* entry) {
    const char* name = entry_name(entry);
    if (!name || !*name) return fail("The update package is unsafe: an entry has no readable name");
    if (name[0] == '/') return fail(unsafe(name, "has an absolute path"));
    Parts parts = split(name);
    for (const auto& part : parts)
        if (part == "..") return fail(unsafe(name, "leaves the package folder (\"..\")"));
    // Counted after "." and empty parts are dropped: 64 components pass, 65 fail.
    if (parts.size() > kMaxPackageDepth) return fail(unsafe(name, "lies too deep"));
    // libarchive marks a hard link by its link name and has no file type for it, so the switch
    // below would not catch one.
    if (archive_entry_hardlink(entry)) return fail(unsafe(name, "is a hard link"));

    PackageEntry out;
    out.path = join(parts, parts.size());
    // For example, 04755 becomes 0755.
    out.mode = archive_entry_perm(entry) & 0777;
    out.mtime = archive_entry_mtime(entry);
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG: out.kind = PackageEntry::Kind::File; break;
        case AE_IFDIR: out.kind = PackageEntry::Kind::Directory; break;
        case AE_IFLNK: {
            out.kind = PackageEntry::Kind::Symlink;
            const char* target = entry_link(entry);
            if (!target || !*target) return fail(unsafe(name, "is a link without a target"));
            if (target[0] == '/') return fail(unsafe(name, "is a link to an absolute path"));
            out.link_target = target;
            break;
        }
        case AE_IFCHR:
        case AE_IFBLK: return fail(unsafe(name, "is a device"));
        case AE_IFIFO: return fail(unsafe(name, "is a FIFO"));
        case AE_IFSOCK: return fail(unsafe(name, "is a socket"));
        default: return fail(unsafe(name, "has an unsupported type"));
    }
    // A name such as "./" normalizes to an empty path. That is fine for a folder, which is the
    // root itself, but a file or link would have no name to be written under.
    if (out.path.empty() && out.kind != PackageEntry::Kind::Directory)
        return fail(unsafe(name, "names the package folder itself"));
    return out;
}

// Removes the first component of every path when all entries share it and
// it is a folder holding the rest.
void strip_top_folder(std::vector<PackageEntry>& entries) {
    // The first loop only decides, so an early return leaves every path untouched. With
    // "app/bin/x" and "app/lib" the top is "app" and the paths become "bin/x" and "lib"; the entry
    // "app" itself becomes empty, which means nothing to write.
    std::optional<std::string> top;
    bool deeper = false;
    for (const auto& entry : entries) {
        if (entry.path.empty()) continue;
        auto slash = entry.path.find('/');
        std::string first = entry.path.substr(0, slash);
        if (top && *top != first) return;
        top = first;
        // A path without a slash is the top folder's own entry. If it is a file or a link there is
        // no folder to remove.
        if (slash != std::string::npos) deeper = true;
        else if (entry.kind != PackageEntry::Kind::Directory) return;
    }
    // Without anything deeper the package is just one empty folder, which keeps its name.
    if (!top || !deeper) return;
    for (auto& entry : entries)
        entry.path = entry.path.size() > top->size() ? entry.path.substr(top->size() + 1) : std::string();
}

using Index = std::map<std::string, const PackageEntry*>;

// Where `target` leads from the folder `at`, following the package's own
// links the way the file system will; nothing when it leaves the root.
std::optional<Parts> resolve(const Index& index, Parts at, std::string_view target, int& hops) {
    if (!target.empty() && target.front() == '/') return std::nullopt;
    // From the folder {lib}, the target "../share/y" goes to {}, {share} and {share, y}. Another
    // ".." at {} would climb above the root and gives nothing.
    for (const auto& part : split(target)) {
        if (part == "..") {
            if (at.empty()) return std::nullopt;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        auto found = index.find(join(at, at.size()));
        // A name missing from the index is taken as an ordinary one, so a link may dangle as long
        // as it stays inside.
        if (found == index.end() || found->second->kind != PackageEntry::Kind::Symlink) continue;
        // `hops` is shared by reference with the nested calls, which bounds the recursion as well
        // as the loop.
        if (--hops < 0) return std::nullopt;
        // A link's target is relative to the folder holding the link, so the link's own name comes
        // off before it is followed.
        at.pop_back();
        auto next = resolve(index, at, found->second->link_target, hops);
        if (!next) return std::nullopt;
        at = std::move(*next);
    }
    return at;
}

Status check_tree(const std::vector<PackageEntry>& entries) {
    // The index points into `entries`, which must not change while it is in use.
    Index index;
    for (const auto& entry : entries) {
        if (entry.path.empty()) continue;
        // Paths are already normalized, so "a/b" and "./a//b" collide here.
        if (!index.emplace(entry.path, &entry).second) return fail(unsafe(entry.path, "appears twice"));
    }
    for (const auto& [path, entry] : index) {
        Parts parts = split(path);
        // Each folder above, by the position of its separator: one pass.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            // A parent with no entry of its own is accepted. One that is a file or a link is
            // refused, so nothing is written through a link.
            auto parent = index.find(path.substr(0, slash));
            if (parent != index.end() && parent->second->kind != PackageEntry::Kind::Directory)
                return fail(unsafe(path, "lies under " + parent->first + ", which is not a folder"));
        }
        if (entry->kind != PackageEntry::Kind::Symlink) continue;
        // Resolution starts in the folder that holds the link, with a fresh hop count for each
        // link.
        parts.pop_back();
        int hops = kMaxLinkHops;
        if (!resolve(index, parts, entry->link_target, hops))
            return fail(unsafe(path, "is a link that leads outside the package or loops (" + entry->link_target + ")"));
    }
    return {};
}

}  // namespace

std::string damaged(archive* reader) {
    const char* text = archive_error_string(reader);
    return std::string("The update package is damaged: ") + (text ? text : "unknown error");
}

Result<ArchivePtr> open_package(std::string_view tar_gz) {
    const std::string_view not_gzip = "The update package is not a gzip-compressed tar archive";
    // Checks the two gzip magic bytes first, so that other data gets this plain text instead of a
    // libarchive error.
    if (tar_gz.size() < 2 || tar_gz[0] != '\x1f' || tar_gz[1] != '\x8b') return fail(std::string(not_gzip));
    ArchivePtr reader(archive_read_new());
    if (!reader) return fail("Couldn't read the update package: out of memory");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // The reader works on the caller's bytes without copying them, so `tar_gz` must outlive the
    // returned pointer.
    if (archive_read_open_memory(reader.get(), tar_gz.data(), tar_gz.size()) != ARCHIVE_OK)
        return fail(damaged(reader.get()));
    // libarchive counts its own input stage as a filter, so gzip alone gives 2. Gzip within gzip
    // gives 3 and is refused.
    if (archive_filter_count(reader.get()) != 2 || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return fail(std::string(not_gzip));
    return reader;
}

Result<std::vector<PackageEntry>> read_package_entries(std::string_view tar_gz, std::uint64_t max_unpacked) {
    auto reader = open_package(tar_gz);
    if (!reader) return fail(reader.error());
    std::vector<PackageEntry> entries;
    // Sum of the sizes the headers declare; no file content is kept here.
    std::uint64_t unpacked = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int read = archive_read_next_header(reader->get(), &entry);
        if (read == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still delivers a usable header, so the entry goes on to the checks.
        if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return fail(damaged(reader->get()));
        // Tested before the entry is added: 100000 entries pass, and the next header fails.
        if (entries.size() == kMaxPackageEntries)
            return fail("The update package is unsafe: it has more than " + std::to_string(kMaxPackageEntries) +
                        " entries");
        auto checked = check_entry(entry);
        if (!checked) return fail(checked.error());
        // Only a set, positive size is added, since a negative one would turn into a huge unsigned
        // number.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            unpacked += static_cast<std::uint64_t>(archive_entry_size(entry));
        if (unpacked > max_unpacked)
            return fail("The update package is unsafe: it unpacks to more than " + std::to_string(max_unpacked) +
                        " bytes");
        entries.push_back(std::move(*checked));
    }
    if (entries.empty()) return fail("The update package is empty");
    // Must run before check_tree, which looks up paths and resolves links in their final form.
    strip_top_folder(entries);
    if (auto tree = check_tree(entries); !tree) return fail(tree.error());
    return entries;
}

}  // namespace vondrel::package_detail
