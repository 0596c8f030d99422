#pragma once
// The window shell over GTK 3 and WebKit2GTK: the application and its event
// loop (which is also the single-instance service on the session bus), the
// windows by label, the menu bar, dialogs, the pool for blocking work and
// restart.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/blocking_pool.hpp"
#include "shell/bridge.hpp"
#include "shell/downloads.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/restart.hpp"
#include "shell/shell.hpp"
#include "shell/shell_identity.hpp"
#include "shell/web_sandbox.hpp"
#include "shell/web_window.hpp"
#include "shell/window_options.hpp"

namespace vondrel {

struct ShellHooks {
    // Main thread, once, after the windows exist. A failure ends the program.
    std::function<Status()> setup;
    // Another launch of the application handed over to this one.
    std::function<void()> second_launch;
    // The event loop has ended; the process exits right after.
    std::function<void()> exit;
    // Every page command that reached the bridge.
    CommandSink command;
    // The user's language for the shell's own texts; empty: English.
    Translate translate;
    // Main thread: a window's web process died. Unset: the window reloads
    // the page it showed while reloads are allowed.
    std::function<void(PageCrash)> page_crashed;
    // Main thread: a window's page from a web address could not be shown.
    // Unset: the window goes back to its first page.
    std::function<void(PageLoadFailure)> page_not_loaded;
    // Any thread: the program could not be started again; `message` says
    // why, in the user's language.
    std::function<void(std::string message)> restart_failed;
};

class GtkShell : public Shell {
public:
    GtkShell(ShellIdentity identity, std::vector<WindowOptions> windows, int argc, char** argv);
    ~GtkShell() override;

    // Runs the application; returns the event loop's exit status. A second
    // launch hands its arguments to the first instance and returns 0 before
    // any window exists.
    int run(ShellHooks hooks);
    // Ends the event loop, from any thread.
    void quit();
    // Main thread, once the windows exist: their web context.
    WebKitWebContext* web_context() const { return context_; }

    std::shared_ptr<Window> window(const std::string& label) override;
    Status set_menu(const MenuModel& model) override;
    void on_menu_event(std::function<void(const std::string& id)> handler) override;
    Dialogs& dialogs() override { return dialogs_; }
    Status run_blocking(std::function<void()> work) override;
    Status restart() override;
    Status restart_into(const std::filesystem::path& program) override;
    Result<std::filesystem::path> resource_dir() override;
    Result<std::filesystem::path> data_dir() override;
    Result<std::filesystem::path> config_dir() override;
    Result<std::filesystem::path> home_dir() override;
    std::vector<std::string> preferred_locales() override;

private:
    static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    void start_first_instance();
    void create_windows();
    std::string label_of(WebKitWebView* view);
    void menu_activated(const std::string& id);
    // Any thread: execs the program `target` names; on failure shows why.
    Status restart_with(const RestartTarget& target);

    ShellIdentity identity_;
    std::vector<WindowOptions> window_options_;
    std::vector<std::string> args_;
    std::filesystem::path executable_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;  // the windows' web context
    SandboxProbe sandbox_probe_;           // whether the web processes can be sandboxed
    ShellHooks hooks_;
    bool started_ = false;
    int web_start_failures_ = 0;  // web processes that died at their start, in a row, before this start
    std::map<std::string, std::shared_ptr<WebWindow>> windows_;  // main thread only
    GtkDialogs dialogs_;
    BlockingPool pool_;
    std::mutex menu_mutex_;
    std::function<void(const std::string&)> menu_handler_;
};

}  // namespace vondrel
