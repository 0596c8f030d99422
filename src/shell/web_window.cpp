/*
 * Builds one GTK window with a menu bar above a web view, and turns calls from other threads into
 * work on the main thread. create connects the guards, starts the page load and leaves the window
 * hidden; set_menu_bar or reveal then puts it on screen. The operations that cross threads hand a
 * lambda to run_on_main and check the widget pointers inside it, because on_destroy clears them on
 * that same thread. The size and position operations speak physical pixels while GTK works in
 * logical ones, so they convert by the scale factor.
 */
#include "shell/web_window.hpp"

#include "shell/context_menu.hpp"
#include "shell/history_buttons.hpp"
#include "shell/main_thread.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_requests.hpp"
#include "shell/page_recovery.hpp"
#include "shell/page_theme.hpp"
#include "shell/render_settings.hpp"
#include "shell/resources.hpp"
#include "shell/window_background.hpp"
#include "shell/window_frame.hpp"

namespace vondrel {

namespace {

constexpr const char* kWindowGone = "the window is closed";

// A missing or unreadable icon is no error: the window just keeps GTK's default.
void apply_icon(GtkWindow* window) {
    const std::string path = std::string(kResourcePrefix) + "/icons/32x32.png";
    GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
    if (icon) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

}  // namespace

std::shared_ptr<WebWindow> WebWindow::create(GtkApplication* app, const WindowOptions& options,
                                             const PageOrigins& origins, WebKitWebContext* context,
                                             WebKitUserContentManager* content, PageReports reports) {
    auto self = std::make_shared<WebWindow>();
    GtkWidget* window = gtk_application_window_new(app);
    self->window_ = GTK_WINDOW(window);
    gtk_window_set_title(self->window_, options.title.c_str());
    gtk_window_set_default_size(self->window_, options.width, options.height);
    GdkGeometry hints{};
    // The minimum is kept in the object as well as in GTK's hints, because set_inner_size compares
    // against it and may lower it later.
    hints.min_width = self->min_width_ = options.min_width;
    hints.min_height = self->min_height_ = options.min_height;
    gtk_window_set_geometry_hints(self->window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_role(self->window_, options.label.c_str());
    apply_window_background(window, options);
    apply_icon(self->window_);

    // The context and the content manager are construct-only properties of a web view, so they
    // have to be given here and cannot be set afterwards.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    self->view_ = WEBKIT_WEB_VIEW(view);
    // GdkRGBA takes channels from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
    GdkRGBA background{options.r / 255.0, options.g / 255.0, options.b / 255.0, options.a / 255.0};
    webkit_web_view_set_background_color(self->view_, &background);
    WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
    webkit_settings_set_enable_developer_extras(settings, options.inspector);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    // The menu bar is ours rather than the application window's automatic
    // one, which does not follow a menu installed after the window exists.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    self->menu_bar_ = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), self->menu_bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Shows the box and what is in it but not the window itself, which stays hidden until reveal.
    gtk_widget_show_all(box);
    watch_web_process(self->view_, options.label, std::move(reports.crashed));
    LoadFailureReport not_loaded;
    // Without a report, `not_loaded` stays empty and guard_navigation is given an empty function,
    // not a lambda that would call one.
    if (reports.not_loaded) {
        // The label is copied into the lambda because `options` is only a reference and may be
        // gone when a load fails.
        not_loaded = [label = options.label, report = std::move(reports.not_loaded)](const std::string& url,
                                                                                     std::string reason, int status) {
            report(PageLoadFailure{label, url, std::move(reason), status});
        };
    }
    guard_navigation(self->view_, options.url, origins, std::move(not_loaded));
    guard_context_menu(self->view_, options.inspector);
    take_history_buttons(self->view_);
    guard_page_requests(self->view_);
    keep_page_theme(self->view_, origins.page_scheme);
    // Loading comes after the guards are connected, so that they are in place for the first page
    // too.
    load_page(self->view_, options.url);

    // The shared pointer outlives the widgets: forget them when they go.
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
    return self;
}

// Shown only once the menu bar is in it, the window is laid out and drawn
// once. Shown before, it was laid out again with the bar a moment later, on
// the main thread, while WebKit waited there to start the page's web
// process: the setup page's first command came 25-35 ms later.
void WebWindow::reveal() {
    // show() does not set `revealed_`, so the first reveal after it still runs and moves the
    // keyboard focus to the page.
    if (revealed_ || !window_) return;
    revealed_ = true;
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->window_ = nullptr;
    w->view_ = nullptr;
    w->menu_bar_ = nullptr;
}

void WebWindow::set_menu_bar(GMenuModel* model) {
    // Once the window is destroyed there is no bar to fill, and reveal is not reached either.
    if (!menu_bar_) return;
    // Binding a second model replaces the entries of the first, so this can be called again to
    // change the menu.
    gtk_menu_shell_bind_model(GTK_MENU_SHELL(menu_bar_), model, nullptr, TRUE);
    gtk_widget_show_all(menu_bar_);
    reveal();
}

Result<std::string> WebWindow::url() {
    return run_on_main([this]() -> Result<std::string> {
        if (!view_) return fail(kWindowGone);
        const char* uri = webkit_web_view_get_uri(view_);
        if (!uri) return fail("the window has no address yet");
        // Copied while still on the main thread: WebKit owns the string and may replace it when
        // the view's address changes.
        return std::string(uri);
    });
}

Status WebWindow::navigate(const std::string& url) {
    return run_on_main([this, url]() -> Status {
        if (!view_) return fail(kWindowGone);
        // Success means only that the view still existed; a page that fails to load later is not
        // reported through this Status.
        load_page(view_, url);
        return {};
    });
}

Status WebWindow::eval(const std::string& script) {
    return run_on_main([this, script]() -> Status {
        if (!view_) return fail(kWindowGone);
        // No callback is given, so the script's value and any exception it throws are dropped.
        // Success means the script was handed to WebKit, not that it has run.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

Status WebWindow::unminimize() {
    return run_on_main([this]() -> Status {
        if (!window_) return fail(kWindowGone);
        gtk_window_deiconify(window_);
        return {};
    });
}

Status WebWindow::show() {
    return run_on_main([this]() -> Status {
        if (!window_) return fail(kWindowGone);
        gtk_widget_show(GTK_WIDGET(window_));
        return {};
    });
}

Status WebWindow::focus() {
    return run_on_main([this]() -> Status {
        if (!window_) return fail(kWindowGone);
        // Presenting also shows a hidden window, so no show() is needed first.
        gtk_window_present(window_);
        return {};
    });
}

Result<std::optional<WorkArea>> WebWindow::monitor_work_area() {
    return run_on_main([this]() -> Result<std::optional<WorkArea>> {
        if (!window_) return fail(kWindowGone);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (!gdk) return fail("the window is not realized");
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
        // No monitor is an empty answer rather than an error; errors are kept for a window that is
        // closed or not realized.
        if (!monitor) return std::optional<WorkArea>();
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        // GDK gives the work area in logical pixels: at scale 2, an area 1280 wide that starts at
        // y 27 is returned as 2560 wide from y 54.
        int scale = gdk_monitor_get_scale_factor(monitor);
        return std::optional<WorkArea>(
            WorkArea{area.x * scale, area.y * scale, area.width * scale, area.height * scale});
    });
}

Result<PixelSize> WebWindow::outer_size() {
    return run_on_main([this]() -> Result<PixelSize> {
        // Calls the main-thread helper directly, since this lambda already runs there. Its success
        // also proves that `window_` is not null for the frame lookup below.
        auto inner = inner_size_here();
        if (!inner) return inner;
        FrameExtents frame = frame_extents(window_);
        // The extents are added to a size already multiplied by the scale, so they have to be in
        // physical pixels as well.
        return PixelSize{inner->width + frame.left + frame.right, inner->height + frame.top + frame.bottom};
    });
}

Result<PixelSize> WebWindow::inner_size() {
    return run_on_main([this] { return inner_size_here(); });
}

Result<PixelSize> WebWindow::inner_size_here() {
    if (!window_) return fail(kWindowGone);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return fail("the window is not realized");
    int scale = scale_of(window_);
    if (draws_own_frame(window_)) {
        // The surface holds GTK's title bar and shadows too: the content is
        // the size the window was given.
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        return PixelSize{width * scale, height * scale};
    }
    return PixelSize{gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale};
}

Status WebWindow::set_inner_size(PixelSize physical) {
    return run_on_main([this, physical]() -> Status {
        if (!window_) return fail(kWindowGone);
        // At scale 2, a width of 1001 becomes 500. A width of 1 would become 0, which
        // gtk_window_resize refuses, so the result is held at 1 or more.
        int scale = scale_of(window_);
        // Rounded down: the window never ends up larger than asked.
        const int width = std::max(1, physical.width / scale), height = std::max(1, physical.height / scale);
        // GTK would hold the resize at the minimum size, so a smaller request lowers the minimum
        // first. Each side is lowered on its own and never raised again: with a minimum of
        // 800x600, asking for 500x900 leaves 500x600.
        if (width < min_width_ || height < min_height_) {
            min_width_ = std::min(min_width_, width);
            min_height_ = std::min(min_height_, height);
            GdkGeometry hints{};
            hints.min_width = min_width_;
            hints.min_height = min_height_;
            gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_resize(window_, width, height);
        return {};
    });
}

Status WebWindow::set_position(int x, int y) {
    return run_on_main([this, x, y]() -> Status {
        if (!window_) return fail(kWindowGone);
        int scale = scale_of(window_);
        // The division drops the fraction toward zero, so -101 at scale 2 becomes -50. The move is
        // a request to the window manager, and success does not mean that it was followed.
        gtk_window_move(window_, x / scale, y / scale);
        return {};
    });
}

Status WebWindow::when_on_screen(std::function<void()> then) {
    // `then` is captured by reference, so run_on_main must be done with the lambda before it
    // returns. If the window is closed, `then` is not called and the caller gets the error.
    return run_on_main([this, &then]() -> Status {
        if (!window_) return fail(kWindowGone);
        when_framed(window_, std::move(then));
        return {};
    });
}

}  // namespace vondrel
