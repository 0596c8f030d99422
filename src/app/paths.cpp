/*
 * Joins the window shell's folders with the program's identifier into one Folders value, from
 * which the other functions here answer without asking the shell again. The resource folder is
 * used as it comes; the data and configuration folders get the identifier appended.
 */
#include "app/paths.hpp"

#include "app/app.hpp"

namespace vondrel {

namespace {

Result<std::filesystem::path> own_folder(Result<std::filesystem::path> base, const Config& config) {
    if (!base) return base;
    return *base / config.identifier;
}

}  // namespace

Folders resolve_folders(const Config& config, Shell& shell) {
    Folders folders{
        .resource_dir = shell.resource_dir(),
        .data_dir = own_folder(shell.data_dir(), config),
        .config_dir = own_folder(shell.config_dir(), config),
        .paths = Paths{},
    };
    // A failed configuration folder plays no part in this choice: paths stays usable and only
    // translations_dir turns empty.
    if (!folders.resource_dir) {
        folders.paths = fail(folders.resource_dir.error());
    } else if (!folders.data_dir) {
        folders.paths = fail(folders.data_dir.error());
    } else {
        folders.paths = Paths{
            .app_dir = engine_project_in(*folders.resource_dir),
            .bin_dir = shipped_bin_in(*folders.resource_dir),
            .data_dir = *folders.data_dir,
        };
    }
    return folders;
}

const Result<Paths>& paths(const App& app) { return app.folders.paths; }

std::filesystem::path translations_dir(const App& app) {
    return app.folders.config_dir ? translations_in(*app.folders.config_dir) : std::filesystem::path();
}

}  // namespace vondrel
