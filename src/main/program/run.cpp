#include "main/program/run.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <string_view>

#include "app/app.hpp"
#include "main/focus.hpp"
#include "main/setup_hook.hpp"
#include "main/dispatch.hpp"
#include "main/shell_identity.hpp"
#include "bootstrap/window_recovery.hpp"
#include "core/install_gate.hpp"
#include "update/check.hpp"
#include "update/startup_recovery.hpp"
#include "i18n/tr.hpp"
#include "menu/menu.hpp"
#include "shell/gtk_shell.hpp"

namespace vondrel {

WindowOptions window_options(const WindowConfig& w) {
    WindowOptions options;
    options.label = w.label;
    options.title = w.title;
    options.url = std::string(kLocalOrigin) + "/" + w.page;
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

namespace {

constexpr const char* kUsage =
    "Usage: vondrel [--help | --version]\n"
    "\n"
    "Opens the vondrel window, or brings the one already open to the front.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

// `vondrel --help` and `vondrel --version` answer and end before any window
// library loads, so they need no display and claim no bus name; the updater
// runs `--version` to see that a new tree can start. Any other command line
// starts (or hands over to) the application.
void answer_and_exit(int argc, char** argv, const Config& config) {
    if (argc != 2) return;
    std::string_view arg = argv[1];
    if (arg == "--version") {
        std::printf("vondrel %s\n", config.version.c_str());
    } else if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
    } else {
        return;
    }
    // Output that could not be written (a closed or full stdout) is a failure.
    std::_Exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

// The previous version is back at the prefix: run it in place of this one.
// When it cannot be started, this program goes on.
void start_previous_version(App& app, char** argv) {
    const auto& resources = app.folders.resource_dir;
    if (!resources) return;
    std::filesystem::path program = resources->parent_path().parent_path() / tree_program();
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vondrel: couldn't start the previous version %s: %s\n", program.c_str(),
                 std::strerror(errno));
}

}  // namespace

void run(int argc, char** argv) {
    const Config& config = app_config();
    answer_and_exit(argc, argv, config);
    // The shell and the application handle live until the process ends;
    // detached threads keep references to them.
    auto* shell = new GtkShell(shell_identity(config), {window_options(config.main_window)}, argc, argv);
    auto* app = new App(config, *shell);
    app->on_language_changed = install_menu;
    UpdateWorld update_world = real_update_world();
    if (recover_interrupted_update(*app, update_world.write_error_line)) start_previous_version(*app, argv);

    ShellHooks hooks;
    hooks.setup = [app, update_world] { return setup_app(*app, update_world); };
    hooks.second_launch = [app] { focus_main(*app); };
    hooks.exit = [app] {
        // An update being installed finishes or backs out first (SIGTERM and
        // SIGINT end the loop and come here too).
        (void)install_gate().stop_and_wait(kInstallExitWait);
        note_clean_exit(*app);
        app->server.take_and_kill();
    };
    hooks.command = [app](CommandCall call) { dispatch_command(*app, std::move(call)); };
    hooks.translate = [app](const std::string& text, const std::vector<std::pair<std::string, std::string>>& values) {
        return tr_with(*app, text, values);
    };
    hooks.page_crashed = [app](PageCrash crash) { page_crashed(*app, std::move(crash)); };
    hooks.page_not_loaded = [app](PageLoadFailure failure) { page_not_loaded(*app, std::move(failure)); };
    hooks.restart_failed = [app](std::string message) { restart_failed(*app, std::move(message)); };

    int status = shell->run(std::move(hooks));
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still hold the handle: leave without destructors.
    std::_Exit(status);
}

}  // namespace vondrel
