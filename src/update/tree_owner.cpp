/*
 * Decides whether an installation tree holds nothing but the package's own entries. The owned set
 * comes from the list inside the tree, or from a built-in layout when that list cannot be read. A
 * recursive walk then compares the folders on disk with that set and gathers what it does not
 * cover. Before the walk, the final check refuses a tree that contains one of the folders to keep,
 * and it turns whatever is found into one message for the user.
 */
#include "update/tree_owner.hpp"

#include <algorithm>
#include <system_error>

#include "app/paths.hpp"
#include "core/files.hpp"

namespace vondrel {
namespace {

namespace fs = std::filesystem;

// What packages of 1.1.7 and earlier installed, before they listed it.
OwnedEntries legacy_layout() {
    OwnedEntries owned;
    owned.paths = {tree_program().parent_path().string(),
                   tree_program().string(),
                   tree_resource_dir().parent_path().string(),
                   "desktop-integration",
                   "share",
                   "share/applications",
                   "share/applications/com.quorlane.vondrel.desktop",
                   "share/metainfo",
                   "share/metainfo/com.quorlane.vondrel.metainfo.xml",
                   "share/icons",
                   "share/icons/hicolor"};
    // Every folder level is inserted by hand, because the walk reports any folder that is not in
    // the set. For "32x32" this adds the size folder, its apps folder and the png inside;
    // "scalable" gets an svg instead.
    for (const char* size : {"32x32", "48x48", "64x64", "128x128", "256x256", "scalable"}) {
        std::string folder = std::string("share/icons/hicolor/") + size;
        owned.paths.insert(folder);
        owned.paths.insert(folder + "/apps");
        owned.paths.insert(folder + "/apps/com.quorlane.vondrel." +
                           (std::string(size) == "scalable" ? "svg" : "png"));
    }
    // The contents of the resource folder are not spelled out above, so everything under it counts
    // as owned.
    owned.subtrees = {tree_resource_dir().string()};
    return owned;
}

// Brings a list line into the form the walk builds: "./share/icons/" followed by a carriage return
// becomes "share/icons".
std::string clean_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '/')) line.remove_suffix(1);
    while (line.starts_with("./")) line.remove_prefix(2);
    return std::string(line);
}

bool under_subtree(const OwnedEntries& owned, const std::string& path) {
    return std::ranges::any_of(owned.subtrees, [&](const std::string& top) {
        // The slash test keeps a top of "lib/app" from claiming "lib/apple", and the size test
        // keeps the index in range.
        return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
    });
}

// Python's byte-code caches, made from the package's own files.
bool is_cache_of_owned(const std::string& path, const std::string& name) {
    // The walk does not enter such a cache, so its contents are not compared with the list.
    return name == "__pycache__" && path.starts_with(tree_resource_dir().string() + "/");
}

bool owns(const OwnedEntries& owned, const std::string& path, const std::string& name) {
    return owned.paths.contains(path) || under_subtree(owned, path) || is_cache_of_owned(path, name);
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    // Links are followed in the part of the path that exists and the rest is only normalised, so a
    // folder that has not been created yet can be compared too.
    fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : out;
}

std::string shown_entries(const std::vector<std::string>& names, bool more) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    if (more) out += ", …";
    return out;
}

}  // namespace

OwnedEntries owned_entries(const fs::path& tree) {
    auto list = read_file(tree / tree_installed_files());
    if (!list) return legacy_layout();
    OwnedEntries owned;
    std::size_t start = 0;
    while (start < list->size()) {
        std::size_t end = list->find('\n', start);
        // A last line without a newline ends at the end of the text. For "a\nb" the second pass
        // has start 2 and end 3, and start 4 then ends the loop.
        if (end == std::string::npos) end = list->size();
        std::string line = clean_line(std::string_view(*list).substr(start, end - start));
        // The folders that hold a listed entry are the package's too.
        for (std::size_t slash = 0; (slash = line.find('/', slash)) != std::string::npos; ++slash)
            owned.paths.insert(line.substr(0, slash));
        // For "share/icons/hicolor" the loop above added "share" and "share/icons"; this adds the
        // entry itself.
        if (!line.empty()) owned.paths.insert(line);
        start = end + 1;
    }
    // Owned whether or not the list names them, so the list file is not reported and the walk can
    // enter the resource folder. No subtree is set here: an unlisted file in that folder counts as
    // foreign, unlike in the built-in layout.
    owned.paths.insert(
        {tree_resource_dir().parent_path().string(), tree_resource_dir().string(), tree_installed_files().string()});
    return owned;
}

namespace {

// Looks through `folder` (relative to `tree`) in path order, descending into
// the package's own folders; false once `limit` foreign entries are found
// and there is another.
Status collect_foreign(const fs::path& tree, const std::string& folder, const OwnedEntries& owned,
                       std::size_t limit, std::vector<std::string>& foreign, bool& more) {
    // Directory iteration has no fixed order, so the children are gathered and sorted before any
    // is judged. A link to a folder does not count as a real one, which keeps the walk from
    // leaving the tree.
    std::vector<std::pair<std::string, bool>> children;  // name, is a real folder
    std::error_code ec;
    for (fs::directory_iterator it(tree / folder, ec), end; !ec && it != end; it.increment(ec))
        children.emplace_back(it->path().filename().string(), it->is_directory(ec) && !it->is_symlink(ec));
    // A folder that cannot be listed fails the whole check instead of passing as empty.
    if (ec) return fail("Couldn't read " + (tree / folder).string() + ": " + ec.message());
    std::ranges::sort(children);
    for (const auto& [name, is_folder] : children) {
        std::string path = folder.empty() ? name : folder + "/" + name;
        if (!owns(owned, path, name)) {
            // Tested before adding: with a limit of 3, the fourth foreign entry sets `more` and is
            // not stored, while exactly three leave it false.
            if (foreign.size() == limit) {
                more = true;
                return {};
            }
            foreign.push_back(path);
        } else if (is_folder && !under_subtree(owned, path) && !is_cache_of_owned(path, name)) {
            if (auto deeper = collect_foreign(tree, path, owned, limit, foreign, more); !deeper) return deeper;
            // The deeper call reports success when it stops early, so `more` is what tells each
            // level above to stop as well.
            if (more) return {};
        }
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> foreign_entries(const fs::path& tree, const OwnedEntries& owned, std::size_t limit,
                                                 bool& more) {
    more = false;
    std::vector<std::string> foreign;
    // Only listed folders are descended into: the depth is the package's own.
    if (auto looked = collect_foreign(tree, "", owned, limit, foreign, more); !looked) return fail(looked.error());
    return foreign;
}

bool lies_inside(const fs::path& path, const fs::path& tree) {
    fs::path inner = resolved(path);
    fs::path outer = resolved(tree);
    // Compares whole components, not characters, so /opt/app2 is not inside /opt/app. The path is
    // inside when the tree's components run out first or both end together.
    auto [tree_end, inner_at] = std::ranges::mismatch(outer, inner);
    (void)inner_at;
    // A trailing separator leaves an empty last component.
    for (; tree_end != outer.end(); ++tree_end)
        if (!tree_end->empty()) return false;
    return true;
}

Status check_only_own_entries(const fs::path& tree, const std::vector<fs::path>& keep) {
    // Checked apart from the walk, because a kept folder may be the tree itself or lie in an owned
    // subtree, where the walk would not report it.
    for (const auto& folder : keep) {
        if (!folder.empty() && lies_inside(folder, tree))
            return fail(tree.string() + " holds " + folder.string() +
                        ", which an update must not replace; move it out of that folder to update vondrel");
    }
    bool more = false;
    // With five foreign entries the message names the first three in path order and ends with an
    // ellipsis.
    auto foreign = foreign_entries(tree, owned_entries(tree), 3, more);
    if (!foreign) return fail(foreign.error());
    if (foreign->empty()) return {};
    return fail(tree.string() + " holds files that vondrel did not install (" + shown_entries(*foreign, more) +
                "); move them out of that folder to update vondrel");
}

}  // namespace vondrel
