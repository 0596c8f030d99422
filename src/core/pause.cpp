/*
 * Alternates checking and sleeping, counting the time it asked for rather than the time that
 * passed.
 */
#include "core/pause.hpp"

#include <algorithm>

namespace vondrel {

bool pause_until(const std::function<bool()>& done, std::chrono::milliseconds span,
                 std::chrono::milliseconds step, const SleepFor& sleep) {
    std::chrono::milliseconds slept{0};
    while (slept < span) {
        if (done()) return true;
        // Cuts the last sleep to what remains: span 250 and step 100 sleep 100, 100, 50.
        auto next = std::min(step, span - slept);
        sleep(next);
        slept += next;
    }
    return false;
}

}  // namespace vondrel
