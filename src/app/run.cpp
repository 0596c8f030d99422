#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app.hpp"
#include "app/focus.hpp"
#include "app/setup_hook.hpp"
#include "app/dispatch.hpp"
#include "shell/gtk_shell.hpp"

namespace vondrel {

namespace {

WindowSpec window_spec(const WindowConfig& w) {
    WindowSpec spec;
    spec.label = w.label;
    spec.title = w.title;
    spec.url = "vondrel://localhost/" + w.page;
    spec.width = w.width;
    spec.height = w.height;
    spec.min_width = w.min_width;
    spec.min_height = w.min_height;
    spec.r = w.background.r;
    spec.g = w.background.g;
    spec.b = w.background.b;
    spec.a = w.background.a;
    return spec;
}

}  // namespace

void run(int argc, char** argv) {
    const Config& config = app_config();
    // The shell and the application handle live until the process ends;
    // detached threads keep references to them.
    auto* shell = new GtkShell(config.identifier, {window_spec(config.main_window)}, argc, argv);
    auto* app = new App(config, *shell);

    ShellHooks hooks;
    hooks.setup = [app] { return setup_app(*app); };
    hooks.second_launch = [app] { focus_main(*app); };
    hooks.exit = [app] { app->server.take_and_kill(); };
    hooks.command = [app](CommandCall call) { dispatch_command(*app, std::move(call)); };

    int status = shell->run(std::move(hooks));
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still hold the handle: leave without destructors.
    std::_Exit(status);
}

}  // namespace vondrel
