/*
 * Converts between a folder picker's values and filesystem paths. picker_start finds an existing
 * folder to open at, and folder_choice_path reads the result, preferring a plain path to a URI.
 * file_uri_path accepts only file URIs with an absolute path and no host but localhost.
 */
#include "commands/folder_choice.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/text.hpp"

namespace vondrel {

namespace {

bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as no folder instead of
    // throwing.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX becomes its byte; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is kept. "%20" gives 2 * 16 + 0
        // = 32, a blank, and the index skips the two digits.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> picker_start(const std::filesystem::path& start) {
    std::filesystem::path path(start);
    if (is_folder(path)) return path;
    // "/a/b/" names the folder b: its parent is /a, not /a/b.
    while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    auto parent = path.parent_path();
    // The root is its own parent, and a bare relative name has an empty one; both end with no
    // suggestion. Ancestors further up are not tried.
    if (parent != path && is_folder(parent)) return parent;
    return std::nullopt;
}

std::optional<std::string> file_uri_path(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos || !equals_ignoring_case(uri.substr(0, colon), "file")) return std::nullopt;
    auto rest = uri.substr(colon + 1);
    // The query and fragment are cut before decoding, so an encoded '#' stays in the name:
    // "/a%23b?x" becomes "/a#b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto host = rest.substr(0, slash);
        if (!host.empty() && !equals_ignoring_case(host, "localhost")) return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path = percent_decode(rest);
    // A decoded %00 would end the path early in system calls that take C strings, naming a
    // different folder.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> folder_choice_path(const FolderChoice& choice) {
    if (choice.path) return std::filesystem::path(*choice.path);
    if (choice.uri) {
        if (auto path = file_uri_path(*choice.uri)) return std::filesystem::path(*path);
    }
    return std::nullopt;
}

}  // namespace vondrel
