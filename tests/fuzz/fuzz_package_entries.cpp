// Any bytes as the tar stream of an update package (gzip-compressed here, as
// packages are): reading its entries must never crash, and whatever it
// accepts must be safe to write.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "update/package_entries.hpp"

using namespace vondrel::package_detail;

namespace {

// Write callback for libarchive: out is the string given to archive_write_open, and returning the
// full size reports that all bytes were taken.
la_ssize_t append(archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// Compresses the input as it stands: the raw format stores the body of one entry without any
// header, so the name "raw" does not reach the output.
std::string gzip(const std::uint8_t* data, std::size_t size) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_raw(writer);
    // A last block of one byte turns off the padding that would otherwise follow the gzip data.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &out, nullptr, append, nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_pathname(entry, "raw");
    archive_write_header(writer, entry);
    archive_write_data(writer, data, size);
    archive_entry_free(entry);
    // Closing flushes what the compressor still holds into out, so it has to come before out is
    // returned.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = read_package_entries(gzip(data, size), 1 << 20);
    if (!entries) return 0;
    std::set<std::string> seen;
    for (const auto& entry : *entries) {
        const std::string& path = entry.path;
        if (path.empty()) continue;
        // A failed insert means that two entries share one path.
        if (path.front() == '/' || !seen.insert(path).second) __builtin_trap();
        // Looks for ".." as a whole path component: "a/../b" traps, "a..b" does not.
        if (path == ".." || path.starts_with("../") || path.ends_with("/..") || path.find("/../") != std::string::npos)
            __builtin_trap();
        // Only the permission bits may remain; setuid, setgid and sticky must be gone.
        if (entry.mode & ~0777u) __builtin_trap();
        if (entry.kind == PackageEntry::Kind::Symlink && (entry.link_target.empty() || entry.link_target[0] == '/'))
            __builtin_trap();
    }
    return 0;
}
