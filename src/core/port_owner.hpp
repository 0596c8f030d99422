#pragma once
// Who listens on a loopback port, from the Linux /proc file system: the
// listening sockets in /proc/net/tcp{,6}, the sockets each process holds in
// /proc/<pid>/fd, and the process tree from /proc/<pid>/stat. The parsers are
// pure functions over the files' text.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

// Inodes of the listening TCP sockets in `table` (the text of /proc/net/tcp,
// or of /proc/net/tcp6 when `v6`) that a connection to 127.0.0.1:`port` can
// reach: bound to 127.0.0.1 or to every address (IPv4 0.0.0.0; IPv6 :: and
// ::ffff:127.0.0.1).
std::vector<std::uint64_t> loopback_listeners(std::string_view table, bool v6, std::uint16_t port);

// The listeners a connection to 127.0.0.1:`port` can reach, from the text of
// /proc/net/tcp and of /proc/net/tcp6 (nothing without IPv6). IPv6 sockets
// count only when no IPv4 socket listens on the port: beside one, they take
// IPv6 alone.
std::vector<std::uint64_t> reachable_listeners(std::string_view tcp, std::optional<std::string_view> tcp6,
                                               std::uint16_t port);

// The inode of a descriptor's link text "socket:[<inode>]", or nothing.
std::optional<std::uint64_t> socket_inode(std::string_view link);

// The parent's pid from the text of /proc/<pid>/stat, or nothing.
std::optional<pid_t> stat_parent(std::string_view stat);

// `root` and every process below it, from one scan of /proc.
std::vector<pid_t> process_tree(pid_t root);

// True when something listens where 127.0.0.1:`port` leads; false too when
// the tables cannot be read.
bool loopback_port_listened(std::uint16_t port);

// True when something listens where 127.0.0.1:`port` leads and every such
// socket is held by `root` or a process below it. Fails with the system's
// text when /proc/net/tcp cannot be read.
Result<bool> port_held_only_by(pid_t root, std::uint16_t port);

}  // namespace vondrel
