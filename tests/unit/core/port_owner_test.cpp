/*
 * Checks how the owner of a loopback port is found, first on fixed kernel table and /proc text,
 * then on real sockets and processes. The parts are the inodes of listening sockets, the inode in
 * a descriptor link, and the tree of processes below a child. Live children write a line to a pipe
 * once they are set up, and the tests read it before they look, so no answer depends on timing.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/child.hpp"
#include "core/port_owner.hpp"
#include "core/unique_fd.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

// Port 8080 (1F90) in every row; the kernel prints addresses as words in
// this (little-endian) machine's order.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1001 1 0 100 0 0 10 0\n"
    "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 1002 1 0 100 0 0 10 0\n"
    "   2: 0200007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1003 1 0 100 0 0 10 0\n"
    "   3: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 1004 1 0 20 4 30 10 -1\n"
    "   4: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1005 1 0 100 0 0 10 0\n"
    "   5: 0100007F:1F90 00000000:0000 06 00000000:00000000 03:00001234 00000000     0        0 0 3 0\n"
    "   6: garbage\n";

constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 2001 1 0 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 2002 1 0 100 0 0 10 0\n"
    "   2: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 2003 1 0 100 0 0 10 0\n"
    "   3: 0000000000000000FFFF00000200007F:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 2004 1 0 100 0 0 10 0\n";

// A socket listening on 127.0.0.1 at a port the system picks.
std::pair<UniqueFd, std::uint16_t> listen_on_loopback() {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0 here, which asks the kernel for a free one; getsockname reads back its
    // choice.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function.
    EXPECT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(sock.get(), 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    // The caller gets the open socket with its port, which stays taken for as long as the caller
    // holds it.
    return {std::move(sock), ntohs(addr.sin_port)};
}

// A child that listens on `port` (directly, or from a process it starts).
Child listener_child(std::uint16_t port, bool from_grandchild) {
    // The script prints only after listen() has returned, so its output tells the parent that the
    // port is in use. The flush is needed because Python buffers output to a pipe, and the sleep
    // keeps the socket open.
    std::string listen = "import socket, time\ns = socket.socket()\ns.bind(('127.0.0.1', " + std::to_string(port) +
                         "))\ns.listen()\nprint('listening', flush=True)\ntime.sleep(600)\n";
    SpawnOptions o;
    o.program = from_grandchild ? "/bin/sh" : "python3";
    // The shell gets the script as $0, so it needs no quoting inside the command. The trailing ":"
    // leaves the shell something to do afterwards, so it can't replace itself with python3 and the
    // listener stays a separate process below it.
    o.args = from_grandchild ? std::vector<std::string>{"-c", "python3 -c \"$0\"; :", listen}
                             : std::vector<std::string>{"-c", listen};
    o.out = Stdio::pipe();
    auto child = spawn(o);
    EXPECT_TRUE(child);
    char said[10] = {};
    // Blocks until the child has written; nine bytes are the length of "listening".
    EXPECT_EQ(::read(child->stdout_pipe().get(), said, 9), 9);
    return std::move(*child);
}

// Gives a port the kernel just had free, for a child to bind by number. No connection was ever
// made on it, so nothing lingers that would hinder the next bind.
std::uint16_t unused_port() {
    auto [sock, port] = listen_on_loopback();
    return port;  // closed again here
}

}  // namespace

TEST(PortOwner, FindsTheListenersThatLoopbackReaches) {
    EXPECT_EQ(loopback_listeners(kTcp, false, 8080), (std::vector<std::uint64_t>{1001, 1002}));
    EXPECT_EQ(loopback_listeners(kTcp, false, 8081), (std::vector<std::uint64_t>{1005}));
    EXPECT_TRUE(loopback_listeners(kTcp, false, 9000).empty());
    EXPECT_EQ(loopback_listeners(kTcp6, true, 8080), (std::vector<std::uint64_t>{2001, 2002}));
    EXPECT_TRUE(loopback_listeners("", false, 8080).empty());
}

TEST(PortOwner, ReadsSocketLinksAndParents) {
    // Only the whole form socket:[digits] gives an inode; "12x" is refused rather than read as 12.
    EXPECT_EQ(socket_inode("socket:[123456]"), 123456u);
    EXPECT_EQ(socket_inode("pipe:[123456]"), std::nullopt);
    EXPECT_EQ(socket_inode("socket:[]"), std::nullopt);
    EXPECT_EQ(socket_inode("socket:[12x]"), std::nullopt);
    EXPECT_EQ(socket_inode("/dev/null"), std::nullopt);
    EXPECT_EQ(stat_parent("42 (python3) S 7 42 42 0 -1 4194560"), 7);
    // A process name may hold spaces and parentheses, so the fields count from the last ")": R is
    // the state and 9 the parent.
    EXPECT_EQ(stat_parent("42 (a) b (c)) R 9 1 1"), 9);
    EXPECT_EQ(stat_parent("42 (x"), std::nullopt);
    EXPECT_EQ(stat_parent("42 (x) S"), std::nullopt);
}

TEST(PortOwner, TheTreeHoldsTheProcessAndEveryDescendant) {
    SpawnOptions o;
    o.program = "/bin/sh";
    // The echo follows both background starts, so once its eight bytes are read the tree is
    // complete: the shell and two sleeps. The final wait keeps the shell alive as their parent.
    o.args = {"-c", "sleep 600 & sleep 600 & echo started; wait"};
    o.out = Stdio::pipe();
    auto shell = spawn(o);
    ASSERT_TRUE(shell);
    char said[8] = {};
    ASSERT_EQ(::read(shell->stdout_pipe().get(), said, 8), 8);
    auto tree = process_tree(shell->pid());
    EXPECT_EQ(tree.size(), 3u);
    // The process asked about comes first; the order of its descendants is left open.
    EXPECT_EQ(tree.front(), shell->pid());
    // The sleeps need their own SIGKILL, since the end of a parent doesn't end its children.
    for (pid_t pid : tree) {
        if (pid != shell->pid()) ::kill(pid, SIGKILL);
    }
    shell->kill();
    (void)shell->wait();
}

TEST(PortOwner, OnlyTheChildsOwnListenerCounts) {
    // The child itself listens, and a process it started does.
    for (bool grandchild : {false, true}) {
        std::uint16_t port = unused_port();
        Child child = listener_child(port, grandchild);
        EXPECT_EQ(port_held_only_by(child.pid(), port), true) << grandchild;
        // The tree has to be read while the child lives: once it is gone, its children get a new
        // parent and can't be reached from its pid.
        for (pid_t pid : process_tree(child.pid())) {
            if (pid != child.pid()) ::kill(pid, SIGKILL);
        }
        child.kill();
        (void)child.wait();
    }
    // Someone else (here: this test) listens; the child does not.
    auto [decoy, port] = listen_on_loopback();
    SpawnOptions o;
    o.program = "sleep";
    o.args = {"600"};
    auto child = spawn(o);
    ASSERT_TRUE(child);
    // The decoy belongs to this test process, which is the child's parent and so not in the
    // child's tree.
    EXPECT_EQ(port_held_only_by(child->pid(), port), false);
    // Closes the decoy. With no listener left the answer is still false, so holding a port takes
    // at least one listener.
    decoy.reset();
    // Nobody listens.
    EXPECT_EQ(port_held_only_by(child->pid(), port), false);
    child->kill();
    (void)child->wait();
}

TEST(PortOwner, SeesWhetherAnythingListensOnALoopbackPort) {
    auto [sock, port] = listen_on_loopback();
    EXPECT_TRUE(loopback_port_listened(port));
    sock.reset();
    EXPECT_FALSE(loopback_port_listened(port));
    // Bound but not listening yet: nothing to connect to.
    UniqueFd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_FALSE(loopback_port_listened(port));
}

TEST(PortOwner, AnIpv6ListenerBesideAnIpv4OneTakesIpv6Alone) {
    // Beside an IPv4 listener on the port, the IPv6 ones count for nothing.
    EXPECT_EQ(reachable_listeners(kTcp, std::string_view(kTcp6), 8080), (std::vector<std::uint64_t>{1001, 1002}));
    // Alone on the port they may be dual-stack: they count.
    EXPECT_EQ(reachable_listeners("", std::string_view(kTcp6), 8080), (std::vector<std::uint64_t>{2001, 2002}));
    // Without an IPv6 table the IPv4 one answers alone.
    EXPECT_EQ(reachable_listeners(kTcp, std::nullopt, 8081), (std::vector<std::uint64_t>{1005}));

    // For real: another program's IPv6-only socket on [::]:P while the child
    // listens on 127.0.0.1:P.
    UniqueFd v6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!v6) GTEST_SKIP() << "no IPv6 here";
    int on = 1;
    ASSERT_EQ(::setsockopt(v6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on), 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(v6.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(v6.get(), 4), 0);
    socklen_t len = sizeof any;
    ::getsockname(v6.get(), reinterpret_cast<sockaddr*>(&any), &len);
    const std::uint16_t port = ntohs(any.sin6_port);
    Child child = listener_child(port, false);
    // This test's IPv6 socket has the same port number, yet the answer is true: the child's IPv4
    // listener leaves it out of the count.
    EXPECT_EQ(port_held_only_by(child.pid(), port), true);
    child.kill();
    (void)child.wait();
}
