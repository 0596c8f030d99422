#pragma once
#include "app/config.hpp"
#include "shell/window_options.hpp"

namespace vondrel {

// The shell's options for the window the configuration describes.
WindowOptions window_options(const WindowConfig& w);

// Assembles the application and runs its event loop; never returns. The
// process ends with the loop's exit status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace vondrel
