#pragma once
// Whether this process may make the namespaces a bubblewrap sandbox is built
// from. Some distributions refuse unprivileged user namespaces (a kernel
// setting), and containers often forbid them (a seccomp filter); either way
// a sandboxed child could not start.
#include "core/result.hpp"

namespace vondrel {

// Creates a child in a new user, mount and PID namespace that makes its
// mount tree its own and ends, and waits for it. Fails with the system's
// text when the kernel refuses either.
// About a millisecond: the child shares our memory until it ends. Any thread.
Status try_user_namespaces();

}  // namespace vondrel
