#pragma once
// The setup page's way out of a failed start-up besides starting again
// (`app/restart_app.hpp`): the logs folder in the file manager.
#include <filesystem>

#include "core/result.hpp"

namespace vondrel {

struct App;

// Opens <data>/logs with xdg-open (creating the folder when it is missing).
// The failure is the translated "Couldn't open {path}: {error}" (see reveal).
Status open_logs_folder(App& app);

}  // namespace vondrel
