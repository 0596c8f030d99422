#include "main/focus.hpp"

#include "app/app.hpp"

namespace vondrel {

void focus_main(App& app) {
    auto window = app.shell.window(app.config.main_window.label);
    if (!window) return;
    // Each request is posted to the event loop, so they run in this order.
    (void)window->unminimize();
    (void)window->show();
    (void)window->focus();
}

}  // namespace vondrel
