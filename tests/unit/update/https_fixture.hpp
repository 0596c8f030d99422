#pragma once
// A local TLS server on 127.0.0.1 for the HTTPS client's tests, with a test
// certificate authority made by openssl in a temporary folder.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace vondrel::test {

// A CA, a second unrelated CA, and a server certificate for IP 127.0.0.1
// signed by the first.
class TestCertificates {
public:
    TestCertificates();  // throws when openssl fails
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    std::filesystem::path other_ca_file() const { return dir_ / "other-ca.pem"; }
    std::filesystem::path server_cert() const { return dir_ / "server.pem"; }
    std::filesystem::path server_key() const { return dir_ / "server.key"; }

private:
    TempDir dir_;
};

// What the server answers on one path.
struct Route {
    unsigned status = 200;
    std::string body;
    std::string location;               // a Location header when set
    bool chunked = false;               // chunked transfer encoding
    bool stall_after_body = false;      // the body never ends (chunked)
    long long declared_length = -1;     // a Content-Length that differs from the body
};

// An HTTPS server on its own thread and main context; stopped and joined
// when dropped.
class TlsTestServer {
public:
    TlsTestServer(const TestCertificates& certificates, std::map<std::string, Route> routes);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    unsigned port() const { return port_; }
    std::string url(const std::string& path) const;
    std::string last_user_agent() const;
    // Adds or replaces the answer on `path`.
    void set_route(const std::string& path, Route route);

    // For the server thread's handler.
    void answer(void* message, const char* path);

private:
    void run(const TestCertificates& certificates);

    std::map<std::string, Route> routes_;
    mutable std::mutex mutex_;
    std::string last_user_agent_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    unsigned port_ = 0;
    std::string start_error_;
    std::thread thread_;
};

// A listening TCP socket on 127.0.0.1 that never accepts: connections
// complete in the kernel's backlog and then hear nothing.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    unsigned port() const { return port_; }
    // True when a connection is waiting in the backlog.
    bool has_pending_connection() const;

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// Ends GLib's idle worker threads (TLS handshakes and name lookups ran on
// them), so that none with the TLS library's thread-local state is left when
// LeakSanitizer scans the threads at exit.
void stop_idle_glib_threads();

}  // namespace vondrel::test
