#pragma once
// The running audio engine, or none, behind one lock.
#include <optional>

#include "core/child.hpp"
#include "core/guarded.hpp"

namespace vondrel {

class Server {
public:
    // Puts `child` in, dropping any earlier handle (its stdin closes, so that
    // engine exits by itself; it is not signalled).
    void store(Child child);
    // Takes the engine out, SIGKILLs it and drops the handle; nothing when
    // empty. The child is reaped in the background.
    void take_and_kill();
    bool running() const;
    // Takes the engine out only when it is the process `pid`: the engine a
    // watcher saw end, unless the shell took it out first (or put in another).
    std::optional<Child> take_if(pid_t pid);

private:
    Guarded<std::optional<Child>> child_;
};

}  // namespace vondrel
