#pragma once
// One top-level window holding one web view. Every operation may be called
// from any thread; it runs on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/shell.hpp"
#include "shell/shell_identity.hpp"
#include "shell/window_options.hpp"

namespace vondrel {

// What a window tells its owner about its page, on the main thread. Either
// may be empty (see watch_web_process and guard_navigation for what the
// window does then).
struct PageReports {
    std::function<void(PageCrash)> crashed;
    std::function<void(PageLoadFailure)> not_loaded;
};

class WebWindow : public Window {
public:
    // Main thread only. The page starts loading at once; the window appears
    // with its menu bar (set_menu_bar) or with reveal(), whichever is first.
    // `origins` tells the shell's own pages and the engine's apart.
    static std::shared_ptr<WebWindow> create(GtkApplication* app, const WindowOptions& options,
                                             const PageOrigins& origins, WebKitWebContext* context,
                                             WebKitUserContentManager* content, PageReports reports = {});

    Result<std::string> url() override;
    Status navigate(const std::string& url) override;
    Status eval(const std::string& script) override;
    Status unminimize() override;
    Status show() override;
    Status focus() override;
    Result<std::optional<WorkArea>> monitor_work_area() override;
    Result<PixelSize> outer_size() override;
    Result<PixelSize> inner_size() override;
    Status set_inner_size(PixelSize physical) override;
    Status set_position(int x, int y) override;
    Status when_on_screen(std::function<void()> then) override;

    // Main thread only: shows `model` as the window's menu bar, and the
    // window if it is not on screen yet.
    void set_menu_bar(GMenuModel* model);

    // Main thread only: puts the window on screen the first time; later
    // calls do nothing.
    void reveal();

    // Main thread only; null once the window is gone.
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

private:
    static void on_destroy(GtkWidget*, gpointer self);
    Result<PixelSize> inner_size_here();  // main thread
    GtkWindow* window_ = nullptr;
    GtkWidget* menu_bar_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool revealed_ = false;
    int min_width_ = 0, min_height_ = 0;  // logical pixels, main thread
};

}  // namespace vondrel
