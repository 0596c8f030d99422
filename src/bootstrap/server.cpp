#include "bootstrap/server.hpp"

namespace vondrel {

void Server::store(Child child) {
    std::optional<Child> old = child_.with([&](std::optional<Child>& slot) {
        return std::exchange(slot, std::optional<Child>(std::move(child)));
    });
    // `old` drops here, outside the lock.
}

void Server::take_and_kill() {
    child_.with([](std::optional<Child>& slot) {
        if (!slot) return;
        slot->kill();
        slot.reset();  // closes its stdin; reaped in the background
    });
}

bool Server::running() const {
    return child_.with([](const std::optional<Child>& slot) { return slot.has_value(); });
}

}  // namespace vondrel
