/*
 * Keeps one process-wide callback behind a mutex.
 */
#include "core/restart_fallback.hpp"

#include <mutex>
#include <utility>

namespace vondrel {

namespace {

std::mutex fallback_mutex;
std::function<bool()> fallback_slot;

}  // namespace

void set_restart_fallback(std::function<bool()> fallback) {
    std::lock_guard lock(fallback_mutex);
    fallback_slot = std::move(fallback);
}

bool run_restart_fallback() {
    std::function<bool()> fallback;
    {
        std::lock_guard lock(fallback_mutex);
        // Swapping empties the slot, so a second run finds nothing. The call comes after
        // unlocking, so a fallback may set another without deadlock.
        fallback.swap(fallback_slot);
    }
    return fallback ? fallback() : false;
}

}  // namespace vondrel
