#pragma once
// The one handler of every page command that passed the permission check.
#include "shell/shell.hpp"

namespace vondrel {

struct App;

// False when `call.name` names no command of `page_commands()` (matched
// exactly); the bridge then answers its own command-not-found text.
// Otherwise the call is answered exactly once (unless the application
// restarts): at once for a bad argument and for the commands that run
// inline, later from the blocking pool for the others.
bool handle_command(App& app, CommandCall call);

// Drops the cached catalog, then runs the handle's language-changed hook (the
// assembly's: the menu in the newly chosen language).
Status language_changed(App& app);

}  // namespace vondrel
