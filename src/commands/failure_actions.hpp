#pragma once
// The setup page's ways out of a failed start-up: starting again, and the
// logs folder in the file manager.
#include <filesystem>

#include "core/result.hpp"

namespace vondrel {

struct App;

// Takes and kills the engine, then restarts the application; returns only
// when the restart could not happen (the window then shows why).
void restart_app(App& app);

// Opens <data>/logs with xdg-open (creating the folder when it is missing).
// The failure is the translated "Couldn't open {path}: {error}" (see reveal).
Status open_logs_folder(App& app);

}  // namespace vondrel
