/*
 * Packs a list of entries, in the order given, into a gzip-compressed tar archive held in a
 * string, using libarchive. It also supplies a ready list of entries that forms a small
 * installable program tree.
 */
#include "support/tar_gz.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

namespace vondrel::test {

namespace {

mode_t type_bits(TarEntry::Kind kind) {
    switch (kind) {
        case TarEntry::Kind::File: return AE_IFREG;
        case TarEntry::Kind::Folder: return AE_IFDIR;
        case TarEntry::Kind::Symlink: return AE_IFLNK;
        // Tar has no file mode for a hard link; the link target that tar_gz sets is what makes the
        // entry one.
        case TarEntry::Kind::Hardlink: return AE_IFREG;
        case TarEntry::Kind::Fifo: return AE_IFIFO;
        case TarEntry::Kind::CharDevice: return AE_IFCHR;
    }
    return AE_IFREG;
}

}  // namespace

std::string tar_gz(const std::vector<TarEntry>& entries) {
    // libarchive writes straight into this 64 MiB buffer and counts in used, so the string must
    // not be resized until the archive is closed.
    std::string out(64 * 1024 * 1024, '\0');
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(a));
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mode(entry, type_bits(e.kind) | static_cast<mode_t>(e.mode));
        if (e.kind == TarEntry::Kind::Symlink) archive_entry_set_symlink(entry, e.content.c_str());
        if (e.kind == TarEntry::Kind::Hardlink) archive_entry_set_hardlink(entry, e.content.c_str());
        if (e.kind == TarEntry::Kind::CharDevice) archive_entry_set_rdev(entry, makedev(1, 3));
        // The size is stored in the header, so it has to be set before the header is written.
        if (e.kind == TarEntry::Kind::File) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        archive_write_header(a, entry);
        if (e.kind == TarEntry::Kind::File) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor's last bytes and brings used up to date, so it must come
    // before the resize.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// With top "v1" the first path is "v1/bin", and with an empty top it is "bin". The marker is both
// printed by the program and stored in a file, so a test can tell which tree it has.
std::vector<TarEntry> installable_tree(const std::string& top, const std::string& marker) {
    std::string p = top.empty() ? "" : top + "/";
    using K = TarEntry::Kind;
    return {
        {p + "bin", K::Folder, "", 0755},
        {p + "bin/vondrel", K::File, "#!/bin/sh\necho " + marker + "\n", 0755},
        {p + "lib/vondrel/bundle-type", K::File, "tarball\n"},
        {p + "lib/vondrel/resources/app/vondrel.py", K::File, "print('engine')\n"},
        {p + "lib/vondrel/marker", K::File, marker},
    };
}

}  // namespace vondrel::test
