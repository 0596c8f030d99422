#pragma once
// The previous installation, kept beside the prefix after an update until
// the new version has reached the editor once, and put back when it never
// does.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

// <parent>/.<name>.previous and <parent>/.<name>.pending for a prefix.
std::filesystem::path previous_tree_path(const std::filesystem::path& prefix);
std::filesystem::path pending_marker_path(const std::filesystem::path& prefix);

// Keeps `aside` (the tree the install replaced) as the previous tree and
// marks the install pending.
Status keep_previous_tree(const std::filesystem::path& prefix, const std::filesystem::path& aside);

struct PendingOutcome {
    bool rolled_back = false;         // the previous tree is back at the prefix
    std::vector<std::string> notes;   // one text per thing worth saying
};

// At start-up: the first launch after an install marks it started; a launch
// that finds it started (the new version never reached the editor) puts the
// previous tree back. A previous tree without a pending install goes.
PendingOutcome settle_pending_update(const std::filesystem::path& prefix,
                                     const std::vector<std::filesystem::path>& keep);

// The new version was closed by the user (or the session) before it reached
// the editor: that is no failure to start, so the next launch is again its
// first rather than the one that puts the previous version back.
void give_pending_update_another_start(const std::filesystem::path& prefix);

// Puts the previous tree back at the prefix now (the new version cannot
// start) and removes the pending marker; `why` opens the note that says so.
PendingOutcome put_previous_version_back(const std::filesystem::path& prefix,
                                         const std::vector<std::filesystem::path>& keep, const std::string& why);

// Once the new version has reached the editor: the install is confirmed and
// the previous tree goes (only when it holds nothing but its own entries).
std::vector<std::string> confirm_update(const std::filesystem::path& prefix,
                                        const std::vector<std::filesystem::path>& keep);

}  // namespace vondrel
