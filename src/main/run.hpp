#pragma once
#include "app/config.hpp"
#include "shell/shell_identity.hpp"
#include "shell/window_options.hpp"

namespace vondrel {

// The shell's options for the window the configuration describes.
WindowOptions window_options(const WindowConfig& w);

// The window shell as this program: its names, the schemes of its pages and
// page commands, the engine's addresses and its folders.
ShellIdentity shell_identity(const Config& config);

// Assembles the application and runs its event loop; never returns. The
// process ends with the loop's exit status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace vondrel
