#pragma once
#include <optional>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace vondrel {

struct App;

// Runs once on the main thread when the window exists: installs the menu,
// fits the main window to its screen, registers the menu handler and starts
// the bootstrap thread.
Status setup_app(App& app);

// The main window's new inner size and position when its outer size does not
// fit the work area; nothing when it fits.
struct Fit {
    int width = 0, height = 0, x = 0, y = 0;
};
std::optional<Fit> fit_to_work_area(const WorkArea& area, const PixelSize& outer);

// Shrinks and centres the main window when it does not fit its monitor.
void fit_main_window(App& app);

}  // namespace vondrel
