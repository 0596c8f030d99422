#include "commands/failure_actions.hpp"

#include "app/app.hpp"
#include "app/paths.hpp"
#include "commands/songs_folder.hpp"
#include "core/child.hpp"
#include "core/files.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

void restart_app(App& app) {
    app.server.take_and_kill();
    // Returns only when the restart could not happen; the window shows why.
    (void)app.shell.restart();
}

Status open_logs_folder(App& app) {
    auto resolved = paths(app);
    if (!resolved) return fail(resolved.error());
    const std::filesystem::path logs = resolved->data_dir / "logs";
    auto failed = [&](const std::string& error) {
        return fail(tr_with(app, "Couldn't open {path}: {error}", {{"path", logs.string()}, {"error", error}}));
    };
    // A start-up that failed early may not have made it yet.
    if (auto made = create_dir_all(logs); !made) return failed(made.error());

    SpawnOptions options;
    options.program = "xdg-open";
    options.args = {reveal_argument(logs)};
    options.in = Stdio::null();
    // Not waited for: xdg-open may stay until the file manager ends. The
    // handle's drop reaps it in the background.
    if (auto opened = spawn_detached(options); !opened) return failed(opened.error());
    return {};
}

}  // namespace vondrel
