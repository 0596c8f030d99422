#include "app/server.hpp"

#include <utility>

namespace vondrel {

void Server::store(Child child) {
    std::optional<Child> old = child_.with([&](std::optional<Child>& slot) {
        return std::exchange(slot, std::optional<Child>(std::move(child)));
    });
    // `old` drops here, outside the lock: its stdin closes and it is reaped
    // in the background once it has exited.
}

void Server::take_and_kill() {
    // Out of the slot under the lock; signalled and dropped after it. The
    // process is ours until it is reaped, so its id cannot be reused in
    // between.
    std::optional<Child> taken =
        child_.with([](std::optional<Child>& slot) { return std::exchange(slot, std::nullopt); });
    if (!taken) return;
    taken->kill();  // errors (already gone) are ignored
    taken.reset();  // closes its stdin; reaped in the background
}

std::optional<Child> Server::take_if(pid_t pid) {
    return child_.with([&](std::optional<Child>& slot) -> std::optional<Child> {
        if (!slot || slot->pid() != pid) return std::nullopt;
        return std::exchange(slot, std::nullopt);
    });
}

bool Server::running() const {
    return child_.with([](const std::optional<Child>& slot) { return slot.has_value(); });
}

}  // namespace vondrel
