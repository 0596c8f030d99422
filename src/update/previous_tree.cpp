/*
 * Keeps the replaced installation beside the prefix until the new one has proved itself. The state
 * lives on disk, in the previous tree and a marker file: keep_previous_tree writes "installed",
 * the first launch turns it into "started", and confirm_update removes it. A launch that already
 * finds "started" swaps the trees back.
 */
#include "update/previous_tree.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/text.hpp"
#include "update/tree_owner.hpp"

namespace vondrel {
namespace {

namespace fs = std::filesystem;

// With ".previous", /opt/app becomes /opt/.app.previous: in the same parent folder, so that trees
// can be moved by renaming.
fs::path beside(const fs::path& prefix, const std::string& suffix) {
    return prefix.parent_path() / ("." + prefix.filename().string() + suffix);
}

// Looks at the path itself without following it, so a dangling link still counts as present.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Removes `tree` when it holds only its own entries; says why not otherwise.
void remove_owned_tree(const fs::path& tree, const std::vector<fs::path>& keep, std::vector<std::string>& notes) {
    if (!present(tree)) return;
    if (auto own = check_only_own_entries(tree, keep); !own) {
        notes.push_back("Left " + tree.string() + " in place: " + own.error());
        return;
    }
    std::error_code failed;
    fs::remove_all(tree, failed);
    if (failed) notes.push_back("Couldn't remove the previous version in " + tree.string() + ": " + failed.message());
}

// The exchange is one atomic step, so the prefix is never missing. On success the new version's
// tree lies at `previous`.
Status swap_back(const fs::path& prefix, const fs::path& previous) {
    if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, prefix.c_str(), RENAME_EXCHANGE) == 0) return {};
    // Only the errors that mean the exchange is not supported lead to the renames below; any
    // other, such as EACCES, is reported at once.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(sys_error(errno));
    // Three renames reach the same end state: new tree to .failed, previous tree to the prefix,
    // .failed to `previous`.
    fs::path failed = beside(prefix, ".failed");
    if (std::rename(prefix.c_str(), failed.c_str()) != 0) return fail(sys_error(errno));
    if (std::rename(previous.c_str(), prefix.c_str()) != 0) {
        // Saved first, because the rename that restores the prefix can overwrite errno.
        int error = errno;
        (void)std::rename(failed.c_str(), prefix.c_str());
        return fail(sys_error(error));
    }
    return std::rename(failed.c_str(), previous.c_str()) == 0 ? Status{} : fail(sys_error(errno));
}

}  // namespace

fs::path previous_tree_path(const fs::path& prefix) { return beside(prefix, ".previous"); }
fs::path pending_marker_path(const fs::path& prefix) { return beside(prefix, ".pending"); }

Status keep_previous_tree(const fs::path& prefix, const fs::path& aside) {
    fs::path previous = previous_tree_path(prefix);
    std::error_code ec;
    // A folder can't be renamed onto one that isn't empty, so the older tree has to go first. If
    // that fails, the rename reports it.
    fs::remove_all(previous, ec);  // an older one, already checked like `aside`
    if (std::rename(aside.c_str(), previous.c_str()) != 0)
        return fail("Couldn't keep the previous version in " + previous.string() + ": " + sys_error(errno));
    // Written last, so that a failed rename doesn't mark the install as pending.
    return write_file(pending_marker_path(prefix), "installed\n", Flush::ToDisk);
}

PendingOutcome settle_pending_update(const fs::path& prefix, const std::vector<fs::path>& keep) {
    PendingOutcome outcome;
    fs::path marker = pending_marker_path(prefix);
    fs::path previous = previous_tree_path(prefix);
    auto state = read_file(marker);
    if (!state) {
        remove_owned_tree(previous, keep, outcome.notes);
        return outcome;
    }
    // Any text but "started" counts as a first launch. The marker changes before the editor is
    // reached, so a crash on the way there is seen by the next launch.
    if (trim(*state) != "started") {
        // The first launch of the new version: it has until the editor.
        if (auto marked = write_file(marker, "started\n", Flush::ToDisk); !marked)
            outcome.notes.push_back("Couldn't mark the update as started: " + marked.error());
        return outcome;
    }
    return put_previous_version_back(prefix, keep, "The new version never reached the editor");
}

PendingOutcome put_previous_version_back(const fs::path& prefix, const std::vector<fs::path>& keep,
                                         const std::string& why) {
    PendingOutcome outcome;
    fs::path marker = pending_marker_path(prefix);
    fs::path previous = previous_tree_path(prefix);
    std::error_code ec;
    // Without a previous tree the marker goes too, or each later launch would end up here again;
    // rolled_back stays false.
    if (!present(previous)) {
        fs::remove(marker, ec);  // nothing to go back to
        return outcome;
    }
    // On failure the marker stays, so if it says "started" the next launch tries again.
    if (auto back = swap_back(prefix, previous); !back) {
        outcome.notes.push_back(why + ", and the previous version in " + previous.string() +
                                " couldn't be put back: " + back.error());
        return outcome;
    }
    outcome.rolled_back = true;
    fs::remove(marker, ec);
    outcome.notes.push_back(why + "; the previous version is back in " + prefix.string());
    // After the swap this path holds the new version that failed, and that is what gets removed.
    remove_owned_tree(previous, keep, outcome.notes);
    return outcome;
}

void give_pending_update_another_start(const fs::path& prefix) {
    fs::path marker = pending_marker_path(prefix);
    auto state = read_file(marker);
    // Only "started" is turned back. Without a marker none is created, so a confirmed update
    // doesn't become pending again.
    if (state && trim(*state) == "started") (void)write_file(marker, "installed\n", Flush::ToDisk);
}

std::vector<std::string> confirm_update(const fs::path& prefix, const std::vector<fs::path>& keep) {
    std::vector<std::string> notes;
    std::error_code ec;
    // The marker goes before the tree: if removal of the tree is interrupted, the next launch
    // finds no pending install and won't put a half-deleted tree back. A tree left by an earlier
    // attempt is tried again even without a marker.
    if (!fs::remove(pending_marker_path(prefix), ec) && !present(previous_tree_path(prefix))) return notes;
    remove_owned_tree(previous_tree_path(prefix), keep, notes);
    return notes;
}

}  // namespace vondrel
