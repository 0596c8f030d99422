#pragma once
// An engine stand-in that ignores end of input and SIGTERM: only a kill ends
// it. Tests of stopping the engine use it to see that it really was killed.
#include <sys/types.h>

#include "core/child.hpp"

namespace vondrel::test {

// Starts tests/fixtures/engines/stubborn.py and returns once it ignores the
// polite signals. Its stdin is a pipe held by the handle.
Child start_stubborn_engine();

// True once `pid` no longer exists: it ended and was reaped (waits up to 10 s).
bool process_gone(pid_t pid);

}  // namespace vondrel::test
