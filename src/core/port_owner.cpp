/*
 * Joins two views of /proc on the socket inode: the TCP tables name the inodes of listeners, and
 * the descriptor links of each process name the inodes it holds. The text goes through small
 * parsers that give nothing on malformed input, so a bad row is skipped instead of failing the
 * scan. Both port queries start from listeners_of; the ownership query then walks the process tree
 * and collects its sockets. The reads happen one after another, so processes and sockets may
 * change between them.
 */
#include "core/port_owner.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/files.hpp"

namespace vondrel {

namespace {

constexpr std::string_view kListen = "0A";  // TCP_LISTEN as the kernel prints it

// White-space separated fields of one line.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class T>
std::optional<T> number(std::string_view text, int base) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so the end must be checked as well:
    // "12a" in base 10 gives nothing, not 12.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The kernel prints each 32-bit word of an address as the number its bytes
// (network order) make in this machine's order.
std::uint32_t word(std::array<unsigned char, 4> bytes) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data(), sizeof w);
    return w;
}

// Whether the address field (hex words) lets 127.0.0.1 in.
bool reaches_loopback(std::string_view hex, bool v6) {
    std::size_t words = v6 ? 4 : 1;
    // Eight hex digits a word, so 8 for IPv4 and 32 for IPv6; the check keeps the substr calls
    // below within the text.
    if (hex.size() != words * 8) return false;
    std::vector<std::uint32_t> w;
    for (std::size_t i = 0; i < words; ++i) {
        auto value = number<std::uint32_t>(hex.substr(i * 8, 8), 16);
        if (!value) return false;
        w.push_back(*value);
    }
    const std::uint32_t loopback = word({127, 0, 0, 1});
    if (!v6) return w[0] == 0 || w[0] == loopback;
    bool any = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0;
    bool mapped = w[0] == 0 && w[1] == 0 && w[2] == word({0, 0, 0xff, 0xff}) && w[3] == loopback;
    return any || mapped;
}

}  // namespace

std::vector<std::uint64_t> loopback_listeners(std::string_view table, bool v6, std::uint16_t port) {
    std::vector<std::uint64_t> out;
    while (!table.empty()) {
        std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        // A last line without a newline leaves end at npos, where end + 1 would wrap to 0 and the
        // loop would never advance.
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        auto f = fields(line);
        // sl local rem st queues timer retransmits uid timeout inode …
        if (f.size() < 10 || f[3] != kListen) continue;
        std::size_t colon = f[1].rfind(':');
        if (colon == std::string_view::npos) continue;
        // The port is in hex, unlike the inode: "0100007F:1F90" is port 8080.
        auto local_port = number<std::uint16_t>(f[1].substr(colon + 1), 16);
        auto inode = number<std::uint64_t>(f[9], 10);
        if (!local_port || *local_port != port || !inode) continue;
        if (reaches_loopback(f[1].substr(0, colon), v6)) out.push_back(*inode);
    }
    return out;
}

std::optional<std::uint64_t> socket_inode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
    // The prefix ends in "[" and the link in "]", so the link is longer than the prefix and the
    // length cannot wrap. "socket:[]" leaves an empty text, which number refuses.
    return number<std::uint64_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1), 10);
}

std::optional<pid_t> stat_parent(std::string_view stat) {
    // "<pid> (<name>) <state> <ppid> …": the name may hold spaces and ')'.
    std::size_t paren = stat.rfind(')');
    if (paren == std::string_view::npos) return std::nullopt;
    auto f = fields(stat.substr(paren + 1));
    if (f.size() < 2) return std::nullopt;
    // After the last ')' come the state and then the parent: "42 (a) b) S 7" gives 7.
    return number<pid_t>(f[1], 10);
}

namespace {

// The numeric entries of a /proc folder.
std::vector<std::string> numeric_entries(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as empty. For a process that has ended or whose
    // descriptors may not be read, this means no sockets are credited to it.
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            out.emplace_back(name);
        }
    }
    ::closedir(dir);
    return out;
}

std::set<std::uint64_t> socket_inodes_of(const std::vector<pid_t>& pids) {
    std::set<std::uint64_t> out;
    for (pid_t pid : pids) {
        std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& fd : numeric_entries(fd_dir)) {
            std::array<char, 64> link{};
            ssize_t n = ::readlink((fd_dir + "/" + fd).c_str(), link.data(), link.size() - 1);
            if (n <= 0) continue;
            // readlink writes no terminator, so n alone bounds the text. Links to files and pipes
            // give no inode and are passed over.
            if (auto inode = socket_inode(std::string_view(link.data(), static_cast<std::size_t>(n)))) {
                out.insert(*inode);
            }
        }
    }
    return out;
}

}  // namespace

// Maps each parent to its children first, then walks down from `root`, level by level. `root`
// heads the list even when /proc has no entry for it. With 11 and 12 under 10, and 13 under 11,
// the tree of 10 is 10, 11, 12, 13.
std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : numeric_entries("/proc")) {
        auto stat = read_file("/proc/" + entry + "/stat");
        auto pid = number<pid_t>(entry, 10);
        if (!stat || !pid) continue;  // ended meanwhile
        if (auto parent = stat_parent(*stat)) children.emplace(*parent, *pid);
    }
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, so the size is read again each round and the entries are
    // reached by index: push_back may move them and would invalidate iterators.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    return tree;
}

namespace {

Result<std::vector<std::uint64_t>> listeners_of(std::uint16_t port) {
    auto tcp = read_file("/proc/net/tcp");
    if (!tcp) return fail(tcp.error());
    // Without IPv6 there is no tcp6 table and nothing listens there.
    auto tcp6 = read_file("/proc/net/tcp6");
    // The views point into the two strings held here, which outlive the call; the result holds
    // only numbers.
    return reachable_listeners(*tcp, tcp6 ? std::optional<std::string_view>(*tcp6) : std::nullopt, port);
}

}  // namespace

std::vector<std::uint64_t> reachable_listeners(std::string_view tcp, std::optional<std::string_view> tcp6,
                                               std::uint16_t port) {
    auto listeners = loopback_listeners(tcp, false, port);
    // An IPv6 socket on the same port beside an IPv4 listener is one that
    // takes IPv6 alone (a dual-stack one could not have bound): 127.0.0.1
    // never reaches it.
    if (!listeners.empty() || !tcp6) return listeners;
    return loopback_listeners(*tcp6, true, port);
}

bool loopback_port_listened(std::uint16_t port) {
    auto listeners = listeners_of(port);
    return listeners && !listeners->empty();
}

Result<bool> port_held_only_by(pid_t root, std::uint16_t port) {
    auto found = listeners_of(port);
    if (!found) return fail(found.error());
    const auto& listeners = *found;
    // Must come before all_of, which is true for an empty list and would report a port nobody
    // listens on as held.
    if (listeners.empty()) return false;
    auto held = socket_inodes_of(process_tree(root));
    // Several sockets may listen on one port, and a single inode from outside the tree makes the
    // answer false.
    return std::all_of(listeners.begin(), listeners.end(), [&](std::uint64_t inode) { return held.contains(inode); });
}

}  // namespace vondrel
