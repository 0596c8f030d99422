#pragma once
#include <optional>

#include "core/result.hpp"
#include "shell/shell.hpp"
#include "update/check.hpp"

namespace vondrel {

struct App;

// Runs once on the main thread when the window exists: installs the menu,
// fits the main window to its screen once it is there, registers the menu
// handler and starts the bootstrap thread, which runs `start_and_check`.
Status setup_app(App& app, UpdateWorld update_world);

// Takes the application to the editor (`start`), then starts the update check
// in `update_world`; after a failed start nothing is checked.
Status start_and_check(App& app, UpdateWorld update_world);

// The main window's new inner size, and the position of its outer top-left
// corner, when its outer size (`inner` plus the frame) does not fit the work
// area; nothing when it fits. The outer size becomes at most the work area's,
// the frame keeping its size, and the window is centred in the work area.
// All in physical pixels.
struct Fit {
    int width = 0, height = 0, x = 0, y = 0;
};
std::optional<Fit> fit_to_work_area(const WorkArea& area, const PixelSize& outer, const PixelSize& inner);

// Shrinks and centres the main window when it does not fit its monitor's
// work area, title bar included.
void fit_main_window(App& app);

}  // namespace vondrel
