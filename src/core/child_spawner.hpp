#pragma once
// The one thread that starts the shell's children.
//
// Linux sends a child its parent-death signal when the *thread* that started
// it ends, not the process. Children that must die with the shell are
// therefore started by this thread, which the process owns and which ends only
// with the process; the threads that ask for a child (the sync, the
// bootstrap) may end while the child lives on.
#include <functional>

#include "core/result.hpp"

namespace vondrel {

// The spawner thread's name, as /proc/<pid>/task/<tid>/comm shows it.
inline constexpr const char* kSpawnerThreadName = "vondrel-spawner";

// Runs `job` on the spawner thread and waits for it to finish. Fails with the
// system's text when the thread cannot be started.
Status on_spawner_thread(const std::function<void()>& job);

}  // namespace vondrel
