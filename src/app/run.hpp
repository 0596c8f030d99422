#pragma once

namespace vondrel {

// Assembles the application and runs its event loop; never returns. The
// process ends with the loop's exit status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace vondrel
