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
// (_NET_FRAME_EXTENTS, exact at any scale); where GTK draws the frame itself
// (Wayland), its title bar and shadows, all the surface holds besides the
// content; elsewhere GDK's, in whole logical pixels. No frame when there is
// no window manager.
FrameExtents frame_extents(GtkWindow* window);

// Whether GTK draws `window`'s frame itself (client-side decorations): its
// surface then holds the title bar and shadows besides the content.
bool draws_own_frame(GtkWindow* window);

// Main thread: runs `then` once `window` is mapped and its frame is known
// (on X11 under a window manager: once it has set the frame extents), at
// once when it already is.
void when_framed(GtkWindow* window, std::function<void()> then);

}  // namespace vondrel
