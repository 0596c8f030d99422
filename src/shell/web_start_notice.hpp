#pragma once
// The last word when the window's web processes keep dying at their start,
// the failure view's own included: a plain GTK message box, which needs no
// web process, tells the user instead of the program vanishing.
#include <gtk/gtk.h>

#include <string>

namespace vondrel {

// Main thread: shows the message box as the application's only window,
// naming the program `name`; the application ends when it is closed.
void show_web_start_notice(GtkApplication* app, const std::string& name);

}  // namespace vondrel
