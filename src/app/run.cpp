/*
 * Builds the window shell and the App handle, wires the shell's hooks to the application's
 * functions and hands control to the shell's event loop. The handle needs the shell when it is
 * built, and the hooks capture the handle, which fixes the order of the three. When the loop
 * returns, the output streams are flushed and the process ends at once with the loop's status.
 */
#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app.hpp"
#include "app/focus.hpp"
#include "app/setup_hook.hpp"
#include "app/dispatch.hpp"
#include "i18n/tr.hpp"
#include "shell/gtk_shell.hpp"

namespace vondrel {

WindowOptions window_options(const WindowConfig& w) {
    WindowOptions options;
    options.label = w.label;
    options.title = w.title;
    options.url = "vondrel://localhost/" + w.page;
    options.width = w.width;
    options.height = w.height;
    options.min_width = w.min_width;
    options.min_height = w.min_height;
    options.r = w.background.r;
    options.g = w.background.g;
    options.b = w.background.b;
    options.a = w.background.a;
    return options;
}

void run(int argc, char** argv) {
    const Config& config = app_config();
    // The shell and the application handle live until the process ends;
    // detached threads keep references to them.
    auto* shell = new GtkShell(config.identifier, {window_options(config.main_window)}, argc, argv);
    auto* app = new App(config, *shell);

    ShellHooks hooks;
    hooks.setup = [app] { return setup_app(*app); };
    hooks.second_launch = [app] { focus_main(*app); };
    hooks.exit = [app] { app->server.take_and_kill(); };
    hooks.command = [app](CommandCall call) { dispatch_command(*app, std::move(call)); };
    hooks.translate = [app](const std::string& text, const std::vector<std::pair<std::string, std::string>>& values) {
        return tr_with(*app, text, values);
    };

    int status = shell->run(std::move(hooks));
    // _Exit does not flush stdio buffers, so output still held there would be lost without these
    // two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still hold the handle: leave without destructors.
    std::_Exit(status);
}

}  // namespace vondrel
