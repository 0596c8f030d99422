#include "https_fixture.hpp"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "core/child.hpp"
#include "core/files.hpp"
#include "core/text.hpp"

namespace vondrel::test {
namespace {

void run_openssl(const std::filesystem::path& dir, std::vector<std::string> args) {
    SpawnOptions options;
    options.program = "openssl";
    options.args = std::move(args);
    options.cwd = dir;
    options.out = Stdio::null();
    options.err = Stdio::null();
    auto child = spawn(options);
    if (!child) throw std::runtime_error("Couldn't start openssl: " + child.error());
    auto status = child->wait();
    if (!status || !status->success()) throw std::runtime_error("openssl failed: " + options.args.front());
}

void make_ca(const std::filesystem::path& dir, const std::string& name, const std::string& subject) {
    run_openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                      "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", subject,
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer server) {
    static_cast<TlsTestServer*>(server)->answer(message, path);
}

bool pool_threads_left() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        auto name = read_file(task.path() / "comm");
        if (name && trim(*name) == "pool") return true;
    }
    return false;
}

gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

TestCertificates::TestCertificates() {
    auto dir = dir_.path();
    make_ca(dir, "ca", "/CN=vondrel test CA");
    make_ca(dir, "other-ca", "/CN=vondrel other test CA");
    run_openssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                      "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
    auto written = write_file(dir / "server.ext",
                              "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                              "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    if (!written) throw std::runtime_error(written.error());
    run_openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

TlsTestServer::TlsTestServer(const TestCertificates& certificates, std::map<std::string, Route> routes)
    : routes_(std::move(routes)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &certificates, &started] {
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_files(
            certificates.server_cert().c_str(), certificates.server_key().c_str(), &error);
        SoupServer* server = nullptr;
        if (certificate) {
            server = soup_server_new("tls-certificate", certificate, nullptr);
            g_object_unref(certificate);
            soup_server_add_handler(server, nullptr, on_request, this, nullptr);
            GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
            GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
            g_object_unref(loopback);
            if (soup_server_listen(server, address, SOUP_SERVER_LISTEN_HTTPS, &error)) {
                GSList* uris = soup_server_get_uris(server);
                port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            }
            g_object_unref(address);
        }
        if (error) {
            start_error_ = error->message;
            g_error_free(error);
        }
        started.set_value();
        if (port_) g_main_loop_run(loop_);
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
        while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
        g_main_context_pop_thread_default(context_);
    });
    ready.wait();
    if (!port_) {
        thread_.join();
        throw std::runtime_error("The test server didn't start: " + start_error_);
    }
}

TlsTestServer::~TlsTestServer() {
    g_main_context_invoke(context_, quit_loop, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::string TlsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TlsTestServer::last_user_agent() const {
    std::lock_guard lock(mutex_);
    return last_user_agent_;
}

void TlsTestServer::set_route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void TlsTestServer::answer(void* opaque, const char* path) {
    auto* message = static_cast<SoupServerMessage*>(opaque);
    const char* agent = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "User-Agent");
    {
        std::lock_guard lock(mutex_);
        last_user_agent_ = agent ? agent : "";
    }
    Route route;
    {
        std::lock_guard lock(mutex_);
        auto found = routes_.find(path);
        if (found == routes_.end()) route.status = 0;
        else route = found->second;
    }
    if (route.status == 0) {
        soup_server_message_set_status(message, 404, nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "nope", 4);
        return;
    }
    soup_server_message_set_status(message, route.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    if (!route.location.empty()) soup_message_headers_replace(headers, "Location", route.location.c_str());
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (route.chunked) {
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        for (std::size_t at = 0; at < route.body.size(); at += 16384)
            soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data() + at,
                                     std::min<std::size_t>(16384, route.body.size() - at));
        if (!route.stall_after_body) soup_message_body_complete(body);
        return;
    }
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, route.body.data(),
                                     route.body.size());
    if (route.declared_length >= 0) soup_message_headers_set_content_length(headers, route.declared_length);
}

SilentListener::SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("Couldn't listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

bool SilentListener::has_pending_connection() const {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN);
}

void stop_idle_glib_threads() {
    // A worker leaves its pool half a second after its last task and then
    // ends at once, as no idle worker may be kept.
    g_thread_pool_set_max_unused_threads(0);
    for (int waited_ms = 0; waited_ms < 5000 && pool_threads_left(); waited_ms += 50) {
        g_thread_pool_stop_unused_threads();
        g_usleep(50 * 1000);
    }
}

}  // namespace vondrel::test
