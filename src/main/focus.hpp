#pragma once

namespace vondrel {

struct App;

// Brings the main window forward: unminimise, show, focus, in that order.
void focus_main(App& app);

}  // namespace vondrel
