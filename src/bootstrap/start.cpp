#include "bootstrap/start.hpp"

#include <sys/stat.h>

#include <string>

#include "app/app.hpp"
#include "bootstrap/engine.hpp"
#include "bootstrap/engine_port.hpp"
#include "bootstrap/engine_watch.hpp"
#include "bootstrap/free_space.hpp"
#include "bootstrap/progress.hpp"
#include "app/paths.hpp"
#include "bootstrap/sync_thread.hpp"
#include "prefs/prefs.hpp"
#include "commands/songs_folder.hpp"
#include "core/display_path.hpp"
#include "core/files.hpp"
#include "core/script_literal.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

Status create_folder(App& app, const std::filesystem::path& folder) {
    if (auto made = create_dir_all(folder); !made) {
        return fail("Couldn't create " + display_path(folder) + ": " + folder_failure_cause(app, folder, made.error()));
    }
    return {};
}

bool metadata_readable(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string scheme_of(const std::string& url) {
    auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// Shows the first-run question on the setup page. The page also asks for a
// pending question when it loads, so a page that is not ready yet still shows
// it. The editor (plain http) is never asked. `suggestion` is the page's text
// for the folder (page_folder_text).
void ask_page(App& app, const std::string& suggestion) {
    auto window = app.shell.window(app.config.main_window.label);
    if (!window) return;
    auto url = window->url();
    if (!url || scheme_of(*url) == "http") return;
    // Any folder name reaches the page as data, never as code.
    (void)window->eval("askForSongsFolder(" + script_literal(suggestion) + ")");
}

// The songs folder from the preferences, or the user's answer on first run.
Result<std::filesystem::path> settle_songs_folder(App& app) {
    if (auto stored = songs_folder_pref(app)) return *stored;

    auto home = app.shell.home_dir();
    if (!home) return fail(home.error());
    const std::filesystem::path suggestion = suggested_songs_folder(app, *home);

    auto [sender, receiver] = make_oneshot<std::filesystem::path>();
    std::optional<FolderQuestion> previous = app.folder_prompt.with([&](std::optional<FolderQuestion>& slot) {
        return std::exchange(slot, folder_question(suggestion, std::move(sender)));
    });
    previous.reset();

    ask_page(app, display_path(suggestion));

    auto chosen = receiver.recv();
    if (!chosen) return fail(tr(app, "No songs folder was chosen"));
    if (auto saved = set_path_pref(app, "songs_dir", *chosen); !saved) return fail(saved.error());
    return *chosen;
}

Status run_engine(App& app, const Paths& paths, const std::filesystem::path& songs) {
    progress(app, [](Progress& p) {
        p.advance("engine");
        p.detail.clear();
    });
    auto port = engine_port(paths.data_dir);
    if (!port) return fail(port.error());
    auto child = spawn_server(app, paths, songs, *port);
    if (!child) return fail(child.error());
    const pid_t engine = child->pid();
    EngineExit engine_exit = EngineExit::open(engine);  // while the handle is ours: not reaped
    app.server.store(std::move(*child));

    auto ended = [&engine_exit] { return ended_unreaped(engine_exit.pid()); };
    if (auto ready = wait_until_ready(app, *port, ended); !ready) {
        const bool dead = ended().has_value();
        app.server.take_and_kill();
        auto log = paths.server_log();
        // A dead engine's last words usually name the cause (a missing script).
        std::string said = dead ? last_lines(log, 12) : std::string();
        return fail(ready.error() + (said.empty() ? "" : "\n\n" + said) + "\n\n" +
                    tr_with(app, "Details are in {path}", {{"path", display_path(log)}}));
    }
    if (auto owned = check_engine_listens(app, engine, *port); !owned) {
        app.server.take_and_kill();
        return owned;
    }

    std::string editor = "http://127.0.0.1:" + std::to_string(*port) + "/";
    auto window = app.shell.window(app.config.main_window.label);
    if (!window) return fail("No main window");
    if (auto shown = window->navigate(editor); !shown) return fail(shown.error());
    (void)watch_engine(app, std::move(engine_exit), paths.server_log());
    return {};
}

}  // namespace

Status start(App& app) {
    const auto& resolved = paths(app);
    if (!resolved) return fail(resolved.error());
    const Paths& p = *resolved;

    if (auto made = create_folder(app, p.data_dir); !made) return made;
    if (auto made = create_folder(app, p.logs_dir()); !made) return made;

    const bool first_setup = !metadata_readable(p.env_dir());
    progress(app, [&](Progress& record) {
        record.started = Clock::now();
        record.first_setup = first_setup;
        record.advance("check");
    });
    if (first_setup) note_free_space(app, p.data_dir);

    auto sync = SyncThread::start(app, p);
    if (!sync) return fail(sync.error());

    // The user answers while uv works. A failure here leaves the sync running
    // on its own; it still writes its progress and its log.
    auto songs = settle_songs_folder(app);
    if (!songs) return fail(songs.error());
    if (auto made = create_folder(app, *songs); !made) return made;

    auto synced = sync->join();
    if (!synced) return fail(tr(app, "Setting up the audio engine crashed"));
    if (!*synced) return fail(synced->error());

    return run_engine(app, p, *songs);
}

}  // namespace vondrel
