#pragma once
// The way back for a restart whose new image cannot be started at all.
//
// A restart execs the program at the path it was started from. Right after an
// update that path holds the new version; when the exec fails (the kernel
// refuses the binary, a library is missing, memory ran out) the process would
// end with no working installation behind it. The updater sets a fallback
// before it restarts into a version it has just installed; the restart runs it
// when the exec fails, and tries the exec once more when it says so.
#include <functional>

namespace vondrel {

// Replaces any fallback set before.
void set_restart_fallback(std::function<bool()> fallback);

// Runs the fallback once (and forgets it); true when it put something back
// that the exec may now start. False when none was set.
bool run_restart_fallback();

}  // namespace vondrel
