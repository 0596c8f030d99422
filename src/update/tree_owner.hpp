#pragma once
// Which entries of an installation tree are the package's own. An update
// replaces only those: anything else in the tree (a songs folder, a user's
// file, a whole ~/.local that a tarball was merged into) makes it refuse.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

struct OwnedEntries {
    std::set<std::string> paths;        // relative, "/"-separated
    std::vector<std::string> subtrees;  // folders owned with everything under them
};

// The tree's own list; for a tree without one (1.1.7 and earlier) the known
// entries of the package layout.
OwnedEntries owned_entries(const std::filesystem::path& tree);

// The tree's entries the list does not name, in path order, at most `limit`
// of them (a foreign folder counts once, its contents are not looked at).
// `more` is set when there were more than `limit`.
Result<std::vector<std::string>> foreign_entries(const std::filesystem::path& tree, const OwnedEntries& owned,
                                                 std::size_t limit, bool& more);

// Fails, naming the first foreign entries, unless everything in `tree` is
// the package's own and none of `keep` (the songs, data and configuration
// folders) is the tree or lies inside it.
Status check_only_own_entries(const std::filesystem::path& tree, const std::vector<std::filesystem::path>& keep);

// True when `path` is `tree` or lies inside it, after following links.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& tree);

}  // namespace vondrel
