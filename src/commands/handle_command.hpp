#pragma once
// The one handler of every page command that passed the permission check.
#include "shell/shell.hpp"

namespace vondrel {

struct App;

// False when `call.name` is none of the eleven commands (matched exactly);
// the bridge then answers its own command-not-found text. Otherwise the call
// is answered exactly once (unless the application restarts): at once for a
// bad argument and for the inline commands, later from the blocking pool
// for `pick_folder`, `change_songs_folder`, `gpu_status`, `set_gpu`,
// `restart_app` and `open_logs_folder`.
bool handle_command(App& app, CommandCall call);

// Drops the cached catalog, then runs the handle's language-changed hook (the
// assembly's: the menu in the newly chosen language).
Status language_changed(App& app);

}  // namespace vondrel
