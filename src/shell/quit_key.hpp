#pragma once
// Ctrl+Q: the application's windows close as their close buttons close them,
// so the exit is the same as when the user closes the last window.
#include <gtk/gtk.h>

namespace vondrel {

// The action's name in the application's action map ("app.quit").
inline constexpr const char* kQuitAction = "quit";

// Main thread: adds the action and its accelerator. It lives in the
// application rather than in the menu model, so replacing the menu (another
// language) keeps it.
void add_quit_key(GtkApplication* app);

}  // namespace vondrel
