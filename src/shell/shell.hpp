#pragma once
// The seam between the system's logic and the window shell. The logic talks
// to windows, dialogs, the menu and the platform only through these
// interfaces; src/shell implements them over GTK and WebKit, tests with fakes.
// Every member may be called from any thread unless it says otherwise: calls
// made off the main thread are posted to the event loop and run in the order
// posted.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vondrel {

using Json = nlohmann::json;

// A monitor's work area (the part not covered by panels), physical pixels.
struct WorkArea {
    int x = 0, y = 0, width = 0, height = 0;
};

struct PixelSize {
    int width = 0, height = 0;
};

// One web-view window.
class Window {
public:
    virtual ~Window() = default;
    // The address of the page the window shows.
    virtual Result<std::string> url() = 0;
    virtual Status navigate(const std::string& url) = 0;
    // Queues a script for the page; its result is not awaited.
    virtual Status eval(const std::string& script) = 0;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
    // The work area of the monitor the window is on; nothing when on none.
    virtual Result<std::optional<WorkArea>> monitor_work_area() = 0;
    // Size including the frame (title bar and borders), physical pixels.
    virtual Result<PixelSize> outer_size() = 0;
    // Size without the frame, physical pixels.
    virtual Result<PixelSize> inner_size() = 0;
    // A size below the window's minimum lowers the minimum to it: a screen
    // smaller than the minimum still holds the whole window.
    virtual Status set_inner_size(PixelSize physical) = 0;
    // Moves the window's outer top-left corner to (x, y), physical pixels.
    virtual Status set_position(int x, int y) = 0;
    // Runs `then` on the main thread once the window is on screen, framed by
    // the window manager when there is one (its frame is known then); at once
    // when it already is.
    virtual Status when_on_screen(std::function<void()> then) = 0;
};

struct MessageBox {
    enum class Kind { Info, Error };
    std::string message;
    std::string title;  // may be empty
    Kind kind = Kind::Info;
    std::vector<std::string> buttons;  // one or two labels; the first accepts
};

// What a folder picker returned: a local path (bytes as the system gave
// them) or, for choices that are not local files, a URI.
struct FolderChoice {
    std::optional<std::string> path;
    std::optional<std::string> uri;
};

// Native dialogs. Both block the caller until the user closes the dialog;
// they must never be called on the main thread (the dialog runs there).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The index of the chosen button, or nothing when the dialog was closed.
    virtual std::optional<int> message(const MessageBox& box) = 0;
    virtual std::optional<FolderChoice> pick_folder(
        const std::string& title, const std::optional<std::filesystem::path>& start) = 0;
};

// The application-wide menu: top-level submenus holding items and separators.
struct MenuEntry {
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string id;           // items: the id handed to the menu handler
    std::string label;        // items and submenus
    std::string accelerator;  // items: GTK accelerator syntax, e.g. "<Primary>comma"
    std::vector<MenuEntry> children;  // submenus
};
using MenuModel = std::vector<MenuEntry>;

// A page command as the bridge delivers it, after the permission check.
struct CommandCall {
    std::string name;
    Json args = Json::object();
    std::string origin;        // the calling frame's origin
    std::string window_label;  // the calling page's window
    // Called exactly once, from any thread: the JSON answer or a failure text.
    std::function<void(Result<Json>)> respond;
};

// A window's web process ended without the shell asking (a crash, the
// kernel's out-of-memory killer, or web processes that kept dying at their
// start). The shell brings nothing back by itself: it counts the reloads
// (a few within a span of time) and the application decides what the window
// shows next.
struct PageCrash {
    std::string label;            // the window
    std::string url;              // the address it showed; empty when none
    std::string reason;           // how the process ended, in plain English words
    bool reload_allowed = false;  // within the window's budget of reloads
};

// The page a window was loading from a web address could not be shown:
// nothing answered there, or the server answered with an error status.
struct PageLoadFailure {
    std::string label;   // the window
    std::string url;     // the address it was loading
    std::string reason;  // the network's error text, or the status and its phrase ("404 Not Found")
    int status = 0;      // the server's HTTP status; 0 when nothing answered
};

class Shell {
public:
    virtual ~Shell() = default;

    // The window with this label, or null.
    virtual std::shared_ptr<Window> window(const std::string& label) = 0;

    // Installs `model` as the application menu, replacing the previous one.
    virtual Status set_menu(const MenuModel& model) = 0;
    // Called on the main thread with the id of every activated item.
    virtual void on_menu_event(std::function<void(const std::string& id)> handler) = 0;

    virtual Dialogs& dialogs() = 0;

    // Runs `work` on the pool for blocking work, never on the main thread.
    // Fails, with `work` never run, when no thread can be started for it.
    [[nodiscard]] virtual Status run_blocking(std::function<void()> work) = 0;

    // Starts the running program again in place of this process; does not
    // return when it does. When the restart cannot happen at all, the main
    // window shows the failure view with the reason, and the reason comes
    // back.
    [[nodiscard]] virtual Status restart() = 0;
    // The same with `program` (a version just installed) in place of the
    // running one.
    [[nodiscard]] virtual Status restart_into(const std::filesystem::path& program) = 0;

    // Platform folders and locales.
    virtual Result<std::filesystem::path> resource_dir() = 0;
    virtual Result<std::filesystem::path> data_dir() = 0;
    virtual Result<std::filesystem::path> config_dir() = 0;
    virtual Result<std::filesystem::path> home_dir() = 0;
    // The user's preferred locales, most preferred first.
    virtual std::vector<std::string> preferred_locales() = 0;
};

}  // namespace vondrel
