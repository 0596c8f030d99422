/*
 * Resolves the data paths, makes sure the logs folder exists and hands it to reveal, returning the
 * error of the first step that fails.
 */
#include "commands/failure_actions.hpp"

#include "app/app.hpp"
#include "app/paths.hpp"
#include "commands/songs_folder.hpp"
#include "core/display_path.hpp"
#include "core/files.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

Status open_logs_folder(App& app) {
    const auto& resolved = paths(app);
    // This error is passed on as it is, without the "Couldn't open" wording used below.
    if (!resolved) return fail(resolved.error());
    const std::filesystem::path logs = resolved->logs_dir();
    // A start-up that failed early may not have made it yet.
    if (auto made = create_dir_all(logs); !made) {
        return fail(tr_with(app, "Couldn't open {path}: {error}",
                            {{"path", display_path(logs)}, {"error", made.error()}}));
    }
    return reveal(app, logs);
}

}  // namespace vondrel
