/*
 * Chooses the engine's port so that it stays the same between launches where possible. engine_port
 * looks up the kept port, rewrites the port file when it disagrees, and tries the port with a
 * short-lived bind; free_port is asked only when there is no kept port or it is taken.
 */
#include "bootstrap/engine_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "bootstrap/engine.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

namespace {

void remember(const std::filesystem::path& file, std::uint16_t port) {
    auto next = file;
    next += ".new";
    // The text goes to a neighbouring file that is renamed over the old one, so a write that fails
    // halfway leaves the remembered port intact.
    if (write_file(next, std::to_string(port) + "\n") && ::rename(next.c_str(), file.c_str()) == 0) return;
    ::unlink(next.c_str());
}

}  // namespace

bool port_is_free(std::uint16_t port) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return false;
    // As servers bind: connections of the last engine that linger in
    // TIME_WAIT after it ended do not count, a listener does.
    const int on = 1;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

Result<std::uint16_t> engine_port(const std::filesystem::path& data_dir) {
    const auto file = engine_port_file(data_dir);
    auto kept = kept_engine_port(data_dir);
    if (kept && remembered_engine_port(file) != kept) remember(file, *kept);
    if (kept && port_is_free(*kept)) return *kept;
    auto port = free_port();
    if (!port) return port;
    if (!kept) remember(file, *port);
    return *port;
}

}  // namespace vondrel
