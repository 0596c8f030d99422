#pragma once
// A pause that ends early once what it waits for has happened.
#include <chrono>
#include <functional>

namespace vondrel {

using SleepFor = std::function<void(std::chrono::milliseconds)>;

// Sleeps `step` at a time, checking `done` before each step, until `done`
// holds or `span` has been slept in all. Answers whether `done` held.
// `sleep` stands in for the clock in tests.
bool pause_until(const std::function<bool()>& done, std::chrono::milliseconds span,
                 std::chrono::milliseconds step, const SleepFor& sleep);

}  // namespace vondrel
