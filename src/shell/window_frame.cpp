#include "shell/window_frame.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <memory>

namespace vondrel {

namespace {

#ifdef GDK_WINDOWING_X11
// _NET_FRAME_EXTENTS: left, right, top, bottom in device pixels; nothing
// when the window manager did not set it.
bool x11_frame_extents(GdkWindow* gdk, FrameExtents& out) {
    GdkDisplay* display = gdk_window_get_display(gdk);
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    Atom atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), atom, 0, 4, False,
                                    XA_CARDINAL, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (status != Success || type != XA_CARDINAL || format != 32 || count != 4 || !data) return false;
    // Format 32 comes as longs, whatever their size.
    const auto* sides = reinterpret_cast<const long*>(data);
    out = FrameExtents{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                       static_cast<int>(sides[3])};
    return true;
}
#endif

struct MapWait {
    std::function<void()> then;
    gulong handler = 0;
};

gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* wait = static_cast<MapWait*>(data);
    auto then = std::move(wait->then);
    g_signal_handler_disconnect(widget, wait->handler);  // may free `wait`
    if (then) then();
    return FALSE;
}

}  // namespace

FrameExtents frame_extents(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return {};
#ifdef GDK_WINDOWING_X11
    if (FrameExtents x11; x11_frame_extents(gdk, x11)) return x11;
#endif
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int scale = gdk_window_get_scale_factor(gdk);
    const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
    FrameExtents sides;
    sides.left = std::max(0, x - frame.x) * scale;
    sides.top = std::max(0, y - frame.y) * scale;
    sides.right = std::max(0, frame.width - width - (x - frame.x)) * scale;
    sides.bottom = std::max(0, frame.height - height - (y - frame.y)) * scale;
    return sides;
}

void when_mapped(GtkWindow* window, std::function<void()> then) {
    // GTK counts a shown window as mapped at once; the server maps it only
    // once the window manager has framed it, and GDK then clears WITHDRAWN.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) {
        then();
        return;
    }
    auto* wait = new MapWait{std::move(then), 0};
    wait->handler = g_signal_connect_data(window, "map-event", G_CALLBACK(on_map_event), wait,
                                          [](gpointer p, GClosure*) { delete static_cast<MapWait*>(p); },
                                          GConnectFlags(0));
}

}  // namespace vondrel
