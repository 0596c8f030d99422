#pragma once
// Waiting in tests for something another thread or process does.
#include <chrono>
#include <thread>

namespace vondrel::test {

// Waits (bounded, so that a fault cannot hang the suite) until `ready` holds;
// false when it still does not after `bound`.
template <class F>
bool eventually(F ready, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vondrel::test
