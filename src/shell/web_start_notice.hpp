#pragma once
// The last word when the window's web processes keep dying at their start,
// the failure view's own included: a plain GTK message box, which needs no
// web process, tells the user instead of the program vanishing.
#include <gtk/gtk.h>

namespace vondrel {

// Main thread: shows the message box as the application's only window; the
// application ends when it is closed.
void show_web_start_notice(GtkApplication* app);

}  // namespace vondrel
