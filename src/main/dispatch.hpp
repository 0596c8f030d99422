#pragma once
#include "shell/shell.hpp"

namespace vondrel {

struct App;

// Everything a page's command goes through: the permission check for the
// calling window and origin, then the command handler. Refused and unknown
// commands are answered here; the command never runs.
void dispatch_command(App& app, CommandCall call);

}  // namespace vondrel
