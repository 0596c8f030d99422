/*
 * Ties each command name to where its work runs, which pages may call it, what a lost call answers
 * and a function that prepares it. That function reads the arguments on the calling thread and
 * returns a closure, which handle_command then runs at once or hands to the blocking pool. Queued
 * closures can outlive the call they came from, so they copy argument values; they hold the App by
 * reference, so it must outlive them.
 */
#include "commands/page_commands.hpp"

#include <algorithm>
#include <array>

#include "app/app.hpp"
#include "app/restart_app.hpp"
#include "commands/command_args.hpp"
#include "commands/failure_actions.hpp"
#include "commands/gpu.hpp"
#include "commands/handle_command.hpp"
#include "commands/songs_folder.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

// A Status carries no value, so success is sent as JSON null and a failure keeps its text.
CommandAnswer null_or_error(const Status& status) {
    if (!status) return fail(status.error());
    return nullptr;
}

Result<CommandWork> translations(App& app, const CommandCall&) {
    return [&app]() -> CommandAnswer { return translations_answer(app); };
}

Result<CommandWork> language_changed_now(App& app, const CommandCall&) {
    return [&app] { return null_or_error(language_changed(app)); };
}

Result<CommandWork> startup_progress(App& app, const CommandCall&) {
    // The JSON is built inside the callback, so no reference to the guarded Progress is kept after
    // with() returns.
    return [&app]() -> CommandAnswer { return app.startup.with([](const Progress& p) { return p.to_json(); }); };
}

Result<CommandWork> folder_prompt_now(App& app, const CommandCall&) {
    return [&app]() -> CommandAnswer { return folder_prompt(app); };
}

Result<CommandWork> use_songs_folder_now(App& app, const CommandCall& call) {
    auto path = string_arg(call.args, call.name, "path");
    if (!path) return fail(path.error());
    // The string is copied out of the local Result, which is gone once this function returns; a
    // reference to it would dangle when the work runs.
    return [&app, path = *path] { return null_or_error(use_songs_folder(app, path)); };
}

Result<CommandWork> pick_folder(App& app, const CommandCall& call) {
    auto start = string_arg(call.args, call.name, "start");
    if (!start) return fail(start.error());
    return [&app, start = *start]() -> CommandAnswer {
        auto chosen = pick_folder_for_page(app, start);
        // No folder chosen is an answer of null, not a failure. The table gives this command
        // answer_null, so work that throws looks the same to the page.
        if (!chosen) return nullptr;
        return *chosen;
    };
}

Result<CommandWork> change_songs_folder(App& app, const CommandCall&) {
    return [&app]() -> CommandAnswer {
        switch_songs_folder(app);
        return nullptr;
    };
}

Result<CommandWork> gpu_status(App&, const CommandCall&) {
    // The first call runs the detection and concurrent ones wait for it, which is why the table
    // puts this on the pool.
    return []() -> CommandAnswer { return gpu_status_answer(nvidia_gpu()); };
}

Result<CommandWork> set_gpu_now(App& app, const CommandCall& call) {
    auto enabled = bool_arg(call.args, call.name, "enabled");
    if (!enabled) return fail(enabled.error());
    return [&app, enabled = *enabled]() -> CommandAnswer {
        auto changed = set_gpu(app, enabled);
        if (!changed) return fail(changed.error());
        // A value that comes back is false, as after a declined dialog. Failing to store the
        // choice or to restart arrives as an error above.
        return *changed;
    };
}

Result<CommandWork> restart(App& app, const CommandCall&) {
    return [&app]() -> CommandAnswer {
        // Returns only when the restart could not happen; the window shows why.
        (void)restart_app(app);
        return nullptr;
    };
}

Result<CommandWork> logs_folder(App& app, const CommandCall&) {
    return [&app] { return null_or_error(open_logs_folder(app)); };
}

using enum Runs;
using enum CalledBy;
using enum IfLost;

// Starting again and the logs folder belong to the setup page's failure
// view alone; the editor gets what it needs for its songs and its settings.
constexpr std::array kCommands = {
    PageCommand{"change_songs_folder", on_pool, setup_page_and_editor, answer_null, change_songs_folder},
    PageCommand{"folder_prompt", inline_now, setup_page, answer_null, folder_prompt_now},
    PageCommand{"gpu_status", on_pool, setup_page_and_editor, answer_null, gpu_status},
    PageCommand{"language_changed", inline_now, setup_page_and_editor, answer_null, language_changed_now},
    PageCommand{"open_logs_folder", on_pool, setup_page, answer_failure, logs_folder},
    PageCommand{"pick_folder", on_pool, setup_page, answer_null, pick_folder},
    PageCommand{"restart_app", on_pool, setup_page, answer_null, restart},
    PageCommand{"set_gpu", on_pool, setup_page_and_editor, answer_failure, set_gpu_now},
    PageCommand{"startup_progress", inline_now, setup_page, answer_null, startup_progress},
    PageCommand{"translations", inline_now, setup_page, answer_null, translations},
    PageCommand{"use_songs_folder", inline_now, setup_page, answer_null, use_songs_folder_now},
};
// A row added out of order stops the build. Equal neighbours pass this check, and the lookup below
// would return the first of them.
static_assert(std::ranges::is_sorted(kCommands, {}, &PageCommand::name), "kept in byte order of name");

}  // namespace

// The array has static storage, so the span and the pointers into it stay valid for the whole run.
std::span<const PageCommand> page_commands() { return kCommands; }

// Compares whole names, case included, from front to back; the lookup does not rely on the sorted
// order.
const PageCommand* find_page_command(std::string_view name) {
    auto it = std::ranges::find(kCommands, name, &PageCommand::name);
    return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace vondrel
