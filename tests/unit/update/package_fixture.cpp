/*
 * Builds small tar and gzip archives in memory with libarchive, so that tests can feed hand-made
 * packages to the code under test. Small helpers produce entry descriptions, and one shared
 * routine turns a list of them into an archive, in list order, with or without compression.
 * Libarchive's output goes through a callback that appends to a string, so no file is needed. The
 * exception is the release form, which passes through a temporary file and an external Python
 * script. The installation tree combines the helpers into a complete program layout.
 */
#include "package_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/child.hpp"
#include "core/files.hpp"
#include "support/temp_dir.hpp"

namespace vondrel::test {
namespace {

// Write callback for libarchive: `out` is the string given to archive_write_open. Returning the
// full size reports the whole block as taken, so the library does not offer any of it again.
la_ssize_t append(archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// Writes one entry as a header and, for files only, a body. For links `content` is the target and
// goes into the header, so it must not be written as data too.
void add(archive* writer, const TarEntry& item) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, item.mode);
    // A fixed time keeps the entry's header independent of the clock.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.type) {
        case TarEntry::Type::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header comes before the data and states its length, so the size must be set
            // before the header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case TarEntry::Type::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case TarEntry::Type::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        case TarEntry::Type::HardLink:
            // A hard link is a regular file entry with a link target; no size is set because no
            // bytes follow it.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.content.c_str());
            break;
        case TarEntry::Type::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        case TarEntry::Type::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
    }
    // Anything but ARCHIVE_OK throws, libarchive's warnings included, so a test does not go on
    // with an entry that was changed or left out.
    if (archive_write_header(writer, entry) != ARCHIVE_OK)
        throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(writer));
    if (item.type == TarEntry::Type::File && !item.content.empty())
        archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
}

std::string build(const std::vector<TarEntry>& entries, bool gzip) {
    std::string out;
    archive* writer = archive_write_new();
    if (gzip) archive_write_add_filter_gzip(writer);
    // Restricted pax adds extended headers only where plain ustar cannot hold an entry, such as
    // one with a very long path.
    archive_write_set_format_pax_restricted(writer);
    archive_write_set_bytes_in_last_block(writer, 1);  // no padding after the compressed stream
    archive_write_open(writer, &out, nullptr, append, nullptr);
    for (const auto& entry : entries) add(writer, entry);
    // Closing writes the end of the archive and the rest of the compressed stream through
    // `append`, so `out` is complete only after this and must outlive the writer.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

}  // namespace

TarEntry file(std::string path, std::string content, mode_t mode) {
    return {std::move(path), TarEntry::Type::File, std::move(content), mode};
}

TarEntry folder(std::string path, mode_t mode) { return {std::move(path), TarEntry::Type::Directory, {}, mode}; }

TarEntry symlink(std::string path, std::string target) {
    return {std::move(path), TarEntry::Type::Symlink, std::move(target), 0777};
}

// `target` becomes the entry's content, so it matters for links; a Fifo or CharDevice ignores it.
TarEntry special(std::string path, TarEntry::Type type, std::string target) {
    return {std::move(path), type, std::move(target), 0644};
}

std::string tar_gz(const std::vector<TarEntry>& entries) { return build(entries, true); }

std::string plain_tar(const std::vector<TarEntry>& entries) { return build(entries, false); }

std::string gzip_of(const std::string& bytes) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // The raw format writes the data with no headers around it and takes a single regular-file
    // entry; the name "raw" does not reach the output.
    archive_write_set_format_raw(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &out, nullptr, append, nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_pathname(entry, "raw");
    archive_write_header(writer, entry);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

Result<std::string> in_release_form(const std::string& package) {
    TempDir dir;
    const auto path = dir / "package.tar.gz";
    if (auto written = write_file(path, package); !written) return fail(written.error());
    SpawnOptions options;
    options.program = "python3";
    options.args = {std::string(VONDREL_SOURCE_DIR) + "/tests/unit/update/release_form.py", path.string()};
    // With no input to read, the script cannot stall the test run waiting for a terminal.
    options.in = Stdio::null();
    auto child = spawn(options);
    if (!child) return fail("Couldn't run release_form.py: " + child.error());
    auto status = child->wait();
    if (!status) return fail("Couldn't wait for release_form.py: " + status.error());
    if (!status->success()) return fail("release_form.py failed");
    // The script rewrites the package in place, so the result is read from the path it was given,
    // before `dir` goes out of scope.
    return read_file(path);
}

int tar_format_of(const std::string& package) {
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    int format = 0;
    archive_entry* entry = nullptr;
    // The format is known only once a header has been read, so unreadable input and an archive
    // without entries both leave 0.
    if (archive_read_open_memory(reader, package.data(), package.size()) == ARCHIVE_OK &&
        archive_read_next_header(reader, &entry) == ARCHIVE_OK)
        format = archive_format(reader);
    archive_read_free(reader);
    return format;
}

std::string runnable_program() {
    // Read once per process and then copied to each caller. If the file cannot be opened, the
    // string is empty.
    static const std::string bytes = [] {
        std::ifstream in("/bin/true", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

std::vector<TarEntry> installation_tree(const std::string& marker, const std::string& top) {
    // With top "v1" the base is "v1/", and "v1/bin/vondrel" is later listed as "bin/vondrel". An
    // empty top gives an empty base and unchanged paths.
    std::string base = top.empty() ? "" : top + "/";
    std::vector<TarEntry> tree;
    if (!top.empty()) tree.push_back(folder(top));
    tree.push_back(folder(base + "bin"));
    tree.push_back(file(base + "bin/vondrel", runnable_program(), 0755));
    tree.push_back(folder(base + "lib"));
    tree.push_back(folder(base + "lib/vondrel"));
    tree.push_back(file(base + "lib/vondrel/bundle-type", "tarball\n"));
    // `marker` is pasted into a Python string and also used as a file name, so it must suit both:
    // no quotes, for example.
    tree.push_back(file(base + "lib/vondrel/resources/app/vondrel.py", "print('" + marker + "')\n"));
    tree.push_back(file(base + marker, marker));
    // The tree's own list, as the package build writes it.
    std::string list;
    for (const auto& entry : tree)
        if (entry.path != top) list += entry.path.substr(base.size()) + "\n";
    // The list is added last and names itself by hand, since the loop ran before its own entry
    // existed.
    tree.push_back(file(base + "lib/vondrel/installed-files", list + "lib/vondrel/installed-files\n"));
    return tree;
}

}  // namespace vondrel::test
