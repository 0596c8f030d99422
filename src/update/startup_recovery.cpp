/*
 * Works out the installation from the application's resource folder and passes its prefix to the
 * update code at launch, once the editor is reached, and on a clean exit. Without a resource
 * folder, or with a bundle type that a step does not handle, that step does nothing. The calls
 * that recover, settle or confirm also receive the folders to keep.
 */
#include "update/startup_recovery.hpp"

#include <string>

#include "app/app.hpp"
#include "prefs/prefs.hpp"
#include "update/install.hpp"
#include "update/previous_tree.hpp"

namespace vondrel {

std::vector<std::filesystem::path> folders_to_keep(App& app) {
    std::vector<std::filesystem::path> keep;
    // Folders that are not set are left out, so the list may be empty.
    if (auto songs = songs_folder_pref(app)) keep.push_back(*songs);
    if (const auto& data = app.folders.data_dir) keep.push_back(*data);
    if (const auto& config = app.folders.config_dir) keep.push_back(*config);
    return keep;
}

namespace {

void write_notes(const std::vector<std::string>& notes, const std::function<void(std::string_view)>& write_line) {
    for (const auto& note : notes) write_line("vondrel: " + note + "\n");
}

}  // namespace

bool recover_interrupted_update(App& app, const std::function<void(std::string_view)>& write_line) {
    const auto& resources = app.folders.resource_dir;
    if (!resources) return false;
    Installation installation = installation_at(*resources);
    // A missing prefix has no bundle-type to read: the siblings tell.
    if (installation.bundle_type != "tarball" && installation.bundle_type != "unknown") return false;
    auto keep = folders_to_keep(app);
    write_notes(recover_installation(installation.prefix, keep), write_line);
    // Settling comes second, so it meets the prefix as recovery left it, and the notes of recovery
    // are already written by then.
    auto pending = settle_pending_update(installation.prefix, keep);
    write_notes(pending.notes, write_line);
    return pending.rolled_back;
}

void confirm_reached_editor(App& app, const std::function<void(std::string_view)>& write_line) {
    const auto& resources = app.folders.resource_dir;
    if (!resources) return;
    Installation installation = installation_at(*resources);
    // Stricter than at launch, where "unknown" is let through for the sake of a missing prefix.
    if (installation.bundle_type != "tarball") return;
    write_notes(confirm_update(installation.prefix, folders_to_keep(app)), write_line);
}

void note_clean_exit(App& app) {
    const auto& resources = app.folders.resource_dir;
    if (!resources) return;
    Installation installation = installation_at(*resources);
    if (installation.bundle_type != "tarball") return;
    give_pending_update_another_start(installation.prefix);
}

}  // namespace vondrel
