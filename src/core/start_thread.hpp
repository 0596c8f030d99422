#pragma once
// Starting a thread, with one failure policy. The work runs at a thread top
// (core/thread_top.hpp): whatever it throws becomes one line on standard
// error, "vondrel: <what> failed: <reason>", and never ends the process. A
// thread that cannot be created is a failure text, "Couldn't start <what>:
// <reason>", for the caller to show or to go on without; nothing aborts.
#include <functional>
#include <string_view>
#include <thread>

#include "core/result.hpp"

namespace vondrel {

using ThreadWork = std::move_only_function<void()>;

// Detached, for work that ends by itself: everything it uses must live until
// it does (the application handle lives as long as the process). The caller
// writes where it starts it what ends it.
Status start_thread(std::string_view what, ThreadWork work);

// Joinable, for work that has an owner: the owner keeps the thread and joins
// it, in its destructor at the latest.
Result<std::thread> start_joinable_thread(std::string_view what, ThreadWork work);

// How a thread is created: std::thread's constructor, which throws
// std::system_error when it cannot. Tests pass one that fails.
using ThreadLauncher = std::function<std::thread(ThreadWork body)>;
Result<std::thread> start_joinable_thread(std::string_view what, ThreadWork work, const ThreadLauncher& launch);

}  // namespace vondrel
