#include "shell/gtk_shell.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/install_gate.hpp"
#include "core/locales.hpp"
#include "core/user_dirs.hpp"
#include "shell/activation_token.hpp"
#include "shell/context_menu.hpp"
#include "shell/embedded_scheme.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_theme.hpp"
#include "shell/menu_bar.hpp"
#include "shell/render_settings.hpp"
#include "shell/quit_key.hpp"
#include "shell/restart.hpp"
#include "shell/web_context.hpp"
#include "shell/web_sandbox.hpp"
#include "shell/web_process_start.hpp"
#include "shell/web_start_notice.hpp"

namespace vondrel {

namespace {

gboolean quit_on_signal(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkShell::GtkShell(ShellIdentity identity, std::vector<WindowOptions> windows, int argc, char** argv)
    : identity_(std::move(identity)),
      window_options_(std::move(windows)),
      args_(argv, argv + argc),
      executable_(current_executable()),
      dialogs_([this]() -> GtkWindow* {
          auto it = windows_.find("main");
          return it == windows_.end() ? nullptr : it->second->gtk_window();
      }) {
    mark_main_thread();
    web_start_failures_ = take_web_start_failures(identity_.variables.web_start_failures);
    // Before any web view, and before threads that could read the environment.
    apply_dmabuf_workaround();
    adopt_activation_token();
    // Runs while GTK starts; the windows' web context waits for its answer.
    sandbox_probe_.start(identity_.variables.no_sandbox, identity_.variables.test_bwrap);
    // Window class and desktop-file matching follow the application id.
    g_set_prgname(identity_.app_id.c_str());
    g_set_application_name(identity_.name.c_str());
}

GtkShell::~GtkShell() {
    if (context_) g_object_unref(context_);
    if (app_) g_object_unref(app_);
}

int GtkShell::run(ShellHooks hooks) {
    hooks_ = std::move(hooks);
    // The program takes no arguments: a launch opens the window or hands over
    // to the running instance, whatever its command line holds. The flag keeps
    // a hand-over going through "command-line".
    app_ = gtk_application_new(identity_.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
    // A polite stop ends the loop normally, so the engine is stopped too.
    g_unix_signal_add(SIGTERM, quit_on_signal, app_);
    g_unix_signal_add(SIGINT, quit_on_signal, app_);
    // A web process that dies at its start makes WebKit end the program:
    // start afresh instead, the engine stopped first as for every restart.
    restart_on_web_start_failure(web_start_failures_, identity_.variables.web_start_failures, [this] {
        if (started_ && hooks_.exit) hooks_.exit();
        (void)restart();
    });

    // Only the program name reaches GLib and GTK, so none of their own
    // options (--gapplication-service, --display=…) can change what this
    // launch does. The full command line is kept for a restart.
    std::string program = args_.empty() ? identity_.name : args_.front();
    char* argv[] = {program.data(), nullptr};
    int status = g_application_run(G_APPLICATION(app_), 1, argv);
    // Threads waiting on a dialog get their answer (nothing) before the exit.
    dialogs_.close_all();
    drop_unfinished_downloads();
    if (started_ && hooks_.exit) hooks_.exit();
    return status;
}

void GtkShell::quit() {
    post_to_main([this] {
        if (app_) g_application_quit(G_APPLICATION(app_));
    });
}

int GtkShell::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (g_application_command_line_get_is_remote(line)) {
        if (self->hooks_.second_launch) self->hooks_.second_launch();
        return 0;
    }
    self->start_first_instance();
    return 0;
}

void GtkShell::on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (self->started_) {
        if (self->hooks_.second_launch) self->hooks_.second_launch();
    } else {
        self->start_first_instance();
    }
}

void GtkShell::start_first_instance() {
    if (started_) return;
    started_ = true;
    if (shows_web_start_notice(web_start_failures_)) {
        show_web_start_notice(app_, identity_.name);
        return;
    }
    create_windows();
    if (web_start_failures_ >= kWebStartRetries) {
        // Web processes kept dying at their start: told like a crash with no
        // reload left (the application shows its failure view, where "Try
        // again" restarts), and nothing else starts.
        for (auto& [label, window] : windows_) {
            if (hooks_.page_crashed) {
                hooks_.page_crashed(PageCrash{label, {}, "it kept stopping at its start", false});
            }
            window->reveal();
        }
        return;
    }
    if (hooks_.setup) {
        if (auto s = hooks_.setup(); !s) {
            std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    // A window whose menu the hook did not install still appears.
    for (auto& [label, window] : windows_) window->reveal();
}

void GtkShell::create_windows() {
    // The pages are dark; the menu bar and dialogs follow.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    const ShellPlaces& places = identity_.places;
    context_ = create_web_context(places);
    WebKitWebContext* context = context_;
    enable_web_sandbox(context, sandbox_probe_);
    take_downloads(context,
                   DownloadServices{
                       .journal = places.download_journal,
                       .run_blocking = [this](std::function<void()> work) { return run_blocking(std::move(work)); },
                       .dialogs = &dialogs_,
                       .translate = hooks_.translate,
                       .parent = [this]() -> GtkWindow* {
                           auto it = windows_.find("main");
                           return it == windows_.end() ? nullptr : it->second->gtk_window();
                       },
                   });
    register_embedded_scheme(context, identity_.pages.page_scheme);
    register_bridge_scheme(
        context, identity_.bridge.scheme, [this](WebKitWebView* view) { return label_of(view); },
        [this](CommandCall call) {
            if (hooks_.command) hooks_.command(std::move(call));
        });
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_bridge_script(content, identity_.bridge);
    tell_pages_the_theme(content, identity_.pages.page_scheme);
    const PageReports reports{hooks_.page_crashed, hooks_.page_not_loaded};
    const bool inspector = inspector_enabled(identity_.variables.inspector);
    for (auto options : window_options_) {
        options.inspector = inspector;
        windows_[options.label] = WebWindow::create(app_, options, identity_.pages, context, content, reports);
    }
    g_object_unref(content);
    add_quit_key(app_);
}

std::string GtkShell::label_of(WebKitWebView* view) {
    for (const auto& [label, window] : windows_) {
        if (view && window->web_view() == view) return label;
    }
    return {};
}

std::shared_ptr<Window> GtkShell::window(const std::string& label) {
    return run_on_main([&]() -> std::shared_ptr<Window> {
        auto it = windows_.find(label);
        if (it == windows_.end() || !it->second->gtk_window()) return nullptr;
        return it->second;
    });
}

Status GtkShell::set_menu(const MenuModel& model) {
    return run_on_main([&]() -> Status {
        auto bar = build_menu_bar(app_, model, [this](const std::string& id) { menu_activated(id); });
        if (!bar) return fail(bar.error());
        for (auto& [label, window] : windows_) window->set_menu_bar(*bar);
        g_object_unref(*bar);
        return {};
    });
}

void GtkShell::on_menu_event(std::function<void(const std::string& id)> handler) {
    std::lock_guard lock(menu_mutex_);
    menu_handler_ = std::move(handler);
}

void GtkShell::menu_activated(const std::string& id) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(menu_mutex_);
        handler = menu_handler_;
    }
    if (handler) handler(id);
}

Status GtkShell::run_blocking(std::function<void()> work) { return pool_.submit(std::move(work)); }

Status GtkShell::restart() { return restart_with(RestartTarget{{}, executable_}); }

Status GtkShell::restart_into(const std::filesystem::path& program) {
    return restart_with(RestartTarget{program, executable_});
}

Status GtkShell::restart_with(const RestartTarget& target) {
    // An update being installed on another thread finishes or backs out first.
    (void)install_gate().stop_and_wait(kInstallExitWait);
    GDBusConnection* bus = app_ ? g_application_get_dbus_connection(G_APPLICATION(app_)) : nullptr;
    RestartFailure failure = restart_process(target, args_, bus, identity_.app_id);
    const std::string text = "Couldn't restart {program}: {error}";
    const std::vector<std::pair<std::string, std::string>> values = {{"program", failure.program.string()},
                                                                     {"error", failure.error}};
    std::string message = hooks_.translate ? hooks_.translate(text, values)
                                           : "Couldn't restart " + failure.program.string() + ": " + failure.error;
    // The window stays; the application shows why (its failure view's "Try
    // again" tries once more).
    if (hooks_.restart_failed) hooks_.restart_failed(message);
    return fail(message);
}

Result<std::filesystem::path> GtkShell::resource_dir() {
    if (identity_.places.library_dir.empty()) return fail("unknown path");
    return identity_.places.library_dir;
}

Result<std::filesystem::path> GtkShell::data_dir() { return user_data_dir(); }
Result<std::filesystem::path> GtkShell::config_dir() { return user_config_dir(); }
Result<std::filesystem::path> GtkShell::home_dir() { return vondrel::home_dir(); }
std::vector<std::string> GtkShell::preferred_locales() { return preferred_locales_from_env(process_env); }

}  // namespace vondrel
