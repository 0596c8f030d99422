#pragma once
// A top-level window's frame as the window manager draws it, and the moment
// the window is on screen with it.
#include <gtk/gtk.h>

#include <functional>

namespace vondrel {

// The frame around a window's content, physical pixels per side.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Main thread, realized window. On X11 the window manager's own numbers
// (_NET_FRAME_EXTENTS, exact at any scale); elsewhere GDK's, in whole
// logical pixels. No frame when there is no window manager.
FrameExtents frame_extents(GtkWindow* window);

// Main thread: runs `then` once the display server has mapped `window` (a
// window manager frames a window before it maps it), at once when it has.
void when_mapped(GtkWindow* window, std::function<void()> then);

}  // namespace vondrel
