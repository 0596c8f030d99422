/*
 * Turns a dead page, an editor that did not load or a failed restart into a reload or the failure
 * view. page_crashed and page_not_loaded hand their work to run_blocking, and show its error
 * directly when the work cannot be queued. For a crash, recover gathers the facts and leaves the
 * choice to recovery_after_crash, which touches no state.
 */
#include "bootstrap/window_recovery.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "app/app.hpp"
#include "app/paths.hpp"
#include "bootstrap/engine.hpp"
#include "bootstrap/failure_hint.hpp"
#include "bootstrap/progress.hpp"
#include "core/display_path.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

constexpr std::string_view kEditorPrefix = "http://127.0.0.1:";

std::string setup_page(App& app) { return std::string(kLocalOrigin) + "/" + app.config.main_window.page; }

// <data folder>/logs; empty when the data folder cannot be resolved.
std::filesystem::path logs_folder(App& app) {
    const auto& resolved = paths(app);
    return resolved ? resolved->logs_dir() : std::filesystem::path();
}

std::string with_logs(App& app, std::string first, const std::filesystem::path& logs) {
    return first + "\n" +
           tr_with(app, "Restart vondrel to try again. If it happens again, the logs in {path} tell what went on.",
                   {{"path", display_path(logs)}});
}

bool engine_answers(App& app, const std::string& url) {
    // The cheap checks come first, so the probe runs only for an editor address whose server is
    // still held as running.
    auto port = editor_port(url);
    // An engine the start-up no longer holds has been stopped or has ended.
    return port && app.server.running() && probe_once(*port);
}

void recover(App& app, const PageCrash& crash) {
    std::fprintf(stderr, "vondrel: the page of the %s window (%s) went away: %s\n", crash.label.c_str(),
                 crash.url.empty() ? "no address" : crash.url.c_str(), crash.reason.c_str());
    const bool editor = editor_port(crash.url).has_value();
    // The engine is asked only when its answer matters: without a reload left, or for a page other
    // than the editor, recovery_after_crash decides without it.
    const bool answers = crash.reload_allowed && editor && engine_answers(app, crash.url);
    auto window = app.shell.window(crash.label);
    switch (recovery_after_crash(crash.url, crash.reload_allowed, answers)) {
        case Recovery::reload_setup_page:
            if (window) (void)window->navigate(setup_page(app));
            return;
        case Recovery::reload_editor:
            if (window) (void)window->navigate(crash.url);
            return;
        case Recovery::show_failure:
            // With a reload left, this case is reached only by an editor whose engine did not
            // answer, so the last argument selects the engine text; with none left it is false and
            // the message says the page keeps stopping.
            show_failure_view(app, crash_message(app, logs_folder(app), crash.reload_allowed && editor));
            return;
    }
}

}  // namespace

std::optional<std::uint16_t> editor_port(std::string_view url) {
    if (!url.starts_with(kEditorPrefix)) return std::nullopt;
    url.remove_prefix(kEditorPrefix.size());
    // Without a delimiter find_first_of gives npos, which min clamps to the end of the text. For
    // "8188/?x" the end is 4 and the port 8188.
    const std::size_t end = std::min(url.find_first_of("/?#"), url.size());
    std::uint16_t port = 0;
    auto [at, error] = std::from_chars(url.data(), url.data() + end, port);
    // Rejects an empty port, one above 65535 (out of range for 16 bits), trailing characters as in
    // "80a", and 0.
    if (error != std::errc() || at != url.data() + end || port == 0) return std::nullopt;
    return port;
}

Recovery recovery_after_crash(std::string_view shown_url, bool reload_allowed, bool engine_answers) {
    // The reload allowance is tested before the address, so a setup page that keeps dying also
    // ends in the failure view instead of reloading forever.
    if (!reload_allowed) return Recovery::show_failure;
    if (!editor_port(shown_url)) return Recovery::reload_setup_page;
    return engine_answers ? Recovery::reload_editor : Recovery::show_failure;
}

std::string crash_message(App& app, const std::filesystem::path& logs, bool engine_gone) {
    std::string first = engine_gone ? tr(app, "The window's content stopped and the audio engine no longer answers.")
                                    : tr(app, "The window's content keeps stopping, so vondrel stopped reloading it.");
    return with_logs(app, std::move(first), logs);
}

std::string not_loaded_message(App& app, const PageLoadFailure& failure, const std::filesystem::path& logs) {
    // A non-zero status means the engine did answer, and `reason` then fills the {status}
    // placeholder; with status 0 `reason` is the whole explanation.
    std::string reason = failure.status != 0 ? tr_with(app, "the engine answered {status} for {url}",
                                                       {{"status", failure.reason}, {"url", failure.url}})
                                             : failure.reason;
    return with_logs(app, tr_with(app, "The editor didn't load: {reason}", {{"reason", reason}}), logs);
}

// Without a thread to decide on, the page cannot be trusted to come back:
// the failure view says why.
void page_crashed(App& app, PageCrash crash) {
    // The crash report is moved into the task because the task can outlive this call; `app` is
    // held by reference and must outlive the task.
    auto queued = app.shell.run_blocking([&app, crash = std::move(crash)] { recover(app, crash); });
    if (!queued) show_failure_view(app, queued.error());
}

void page_not_loaded(App& app, PageLoadFailure failure) {
    // Off the main thread: the user's language may have to be loaded first.
    auto queued = app.shell.run_blocking([&app, failure = std::move(failure)] {
        show_failure_view(app, not_loaded_message(app, failure, logs_folder(app)));
    });
    if (!queued) show_failure_view(app, queued.error());
}

void restart_failed(App& app, std::string message) { show_failure_view(app, std::move(message)); }

void show_failure_view(App& app, std::string message) {
    // Whatever ended the page, the network it needed was the engine's own:
    // only local causes get a hint.
    std::optional<std::string> hint = failure_hint(app, message, HintScope::running_engine);
    // The hint has to be worked out before this step, which moves `message` into the record and
    // leaves nothing to read.
    progress(app, [&](Progress& p) {
        p.error = std::move(message);
        p.hint = std::move(hint);
    });
    // Navigation follows the record update so that the setup page finds the error when it loads.
    // It is the main window that moves, whichever window lost its page.
    if (auto window = app.shell.window(app.config.main_window.label)) (void)window->navigate(setup_page(app));
}

}  // namespace vondrel
