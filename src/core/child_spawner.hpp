#pragma once
// The one thread that starts the shell's children and reaps those nobody
// waits for.
//
// Linux sends a child its parent-death signal when the *thread* that started
// it ends, not the process. Children that must die with the shell are
// therefore started by this thread, which the process owns and which ends only
// with the process; the threads that ask for a child (the sync, the
// bootstrap) may end while the child lives on.
//
// The same thread reaps the children whose handles were dropped: it waits on
// their pidfds beside its own wake-up, so no thread is started for a reap
// (a destructor that drops a handle never creates one).
#include <sys/types.h>

#include <functional>

#include "core/result.hpp"

namespace vondrel {

// The spawner thread's name, as /proc/<pid>/task/<tid>/comm shows it.
inline constexpr const char* kSpawnerThreadName = "vondrel-spawner";

// Runs `job` on the spawner thread and waits for it to finish. Fails when the
// thread cannot be started ("Couldn't start the child spawner: …"), and once
// the gate is closed.
Status on_spawner_thread(const std::function<void()>& job);

// Hands `pid` (our child, not yet reaped) to the spawner thread, which reaps
// it when it ends. Starts no thread but the spawner itself, once; when even
// that cannot start, the child stays a zombie until this process ends.
void reap_on_spawner_thread(pid_t pid);

// Closes the gate before this process execs a new image: later spawns fail,
// and the call returns once every spawn in flight is done, so that each child
// started has its parent-death signal set before the exec ends the spawner
// thread (the signal that takes the child with it).
void close_spawner_gate();

// Opens the gate again after an exec that failed: this process goes on.
void open_spawner_gate();

}  // namespace vondrel
