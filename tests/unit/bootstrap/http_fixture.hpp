/*
 * Accepts loopback connections on its own thread and lets a callback play the server's part. The
 * constructor binds, listens and starts the thread, so the port is ready to use once it returns.
 * The callback runs on that thread, one connection at a time, and may call read_request, send_all
 * or hold; a connection it does not hold is closed when it returns. The request texts and held
 * descriptors are shared under one mutex, and the accepted count is atomic, so a test can read
 * them while the thread runs.
 */
#pragma once
// A loopback TCP server on a thread, for probing tests: each accepted
// connection is handed to `serve` with its number (0, 1, …).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vondrel::test {

class HttpFixture {
public:
    using Serve = std::function<void(int fd, int index)>;

    // Listens on `port` (0: any free port).
    explicit HttpFixture(Serve serve, std::uint16_t port = 0) : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0) {
            throw std::runtime_error("cannot listen");
        }
        // With port 0 the kernel picks the port, so the real number is read back from the socket.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket and the other members are ready for run.
        thread_ = std::thread([this] { run(); });
    }

    ~HttpFixture() {
        ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
        // After the join nothing else touches open_, so the held connections can be closed without
        // the lock.
        thread_.join();
        ::close(fd_);
        for (int c : open_) ::close(c);
    }

    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Reads what the client sent in one read.
    std::string read_request(int fd) {
        // At most 1024 bytes are taken; a closed connection or an error is recorded as an empty
        // request.
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        std::string got = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
        std::lock_guard lock(mutex_);
        requests_.push_back(got);
        return got;
    }

    // Keeps a connection open (silent) until the fixture ends.
    void hold(int fd) {
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
    }

    static void send_all(int fd, const std::string& text) {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

private:
    void run() {
        for (int index = 0;; ++index) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            ++accepted_;
            serve_(c, index);
            bool held;
            {
                std::lock_guard lock(mutex_);
                // Connections are served in turn, so if the callback held this one it is the last
                // entry.
                held = !open_.empty() && open_.back() == c;
            }
            if (!held) ::close(c);
        }
    }

    Serve serve_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> open_;
};

}  // namespace vondrel::test
