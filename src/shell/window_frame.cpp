#include "shell/window_frame.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <memory>
#include <utility>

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

// Whether the window's frame is known: on X11 under a window manager that
// announces frame extents, once it has set them on the window; elsewhere
// once the window is mapped.
bool frame_known(GdkWindow* gdk) {
    if (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN) return false;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_window_get_display(gdk);
    if (GDK_IS_X11_DISPLAY(display) &&
        gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk),
                                            gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))) {
        FrameExtents ignored;
        return x11_frame_extents(gdk, ignored);
    }
#endif
    return true;
}

struct FrameWait {
    std::function<void()> then;  // empty once run
    gulong on_map = 0, on_property = 0;
};
using FrameWaitRef = std::shared_ptr<FrameWait>;

gboolean on_window_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    // A copy: the disconnects below free the handlers' own.
    FrameWaitRef wait = *static_cast<FrameWaitRef*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!wait->then || !gdk || !frame_known(gdk)) return FALSE;
    auto then = std::exchange(wait->then, nullptr);
    g_signal_handler_disconnect(widget, wait->on_map);
    g_signal_handler_disconnect(widget, wait->on_property);
    then();
    return FALSE;
}

gulong connect_wait(GtkWidget* widget, const char* signal, const FrameWaitRef& wait) {
    return g_signal_connect_data(widget, signal, G_CALLBACK(on_window_event), new FrameWaitRef(wait),
                                 [](gpointer p, GClosure*) { delete static_cast<FrameWaitRef*>(p); },
                                 GConnectFlags(0));
}

}  // namespace

bool draws_own_frame(GtkWindow* window) {
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
    return gtk_style_context_has_class(style, GTK_STYLE_CLASS_CSD) ||
           gtk_style_context_has_class(style, "solid-csd");
}

FrameExtents frame_extents(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return {};
#ifdef GDK_WINDOWING_X11
    if (FrameExtents x11; x11_frame_extents(gdk, x11)) return x11;
#endif
    if (draws_own_frame(window)) {
        // Everything of the surface around the content: the title bar and
        // the shadows. Compositors place the surface, some by its whole size,
        // so the shadows count too.
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
        if (!content) return {};
        GtkAllocation a;
        gtk_widget_get_allocation(content, &a);
        const int scale = gdk_window_get_scale_factor(gdk);
        FrameExtents sides;
        sides.left = std::max(0, a.x) * scale;
        sides.top = std::max(0, a.y) * scale;
        sides.right = std::max(0, gdk_window_get_width(gdk) - a.x - a.width) * scale;
        sides.bottom = std::max(0, gdk_window_get_height(gdk) - a.y - a.height) * scale;
        return sides;
    }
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

void when_framed(GtkWindow* window, std::function<void()> then) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && frame_known(gdk)) {
        then();
        return;
    }
    // The frame extents arrive as a property change, before or after the map.
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK);
    auto wait = std::make_shared<FrameWait>();
    wait->then = std::move(then);
    wait->on_map = connect_wait(widget, "map-event", wait);
    wait->on_property = connect_wait(widget, "property-notify-event", wait);
}

}  // namespace vondrel
