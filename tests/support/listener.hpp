#pragma once
// Waiting for a server a test started.
#include <cstdint>

namespace vondrel::test {

// Waits (about five seconds at most) until something accepts connections on
// the loopback `port`.
bool wait_for_listener(std::uint16_t port);

}  // namespace vondrel::test
