#pragma once
// The HTTPS client the updater uses. Only https URLs are fetched, redirects
// included; certificates are always checked.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace vondrel {

struct HttpResponse {
    unsigned status = 0;
    std::string reason;     // e.g. "Not Found"
    std::string final_url;  // after redirects
    std::string body;       // whole; only for a 2xx status
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // GET `url`, following https redirects. A body (declared or counted)
    // over `max_bytes` fails; so do transport and TLS errors. Any status is
    // a response: the caller decides what a non-success status means.
    virtual Result<HttpResponse> get(const std::string& url, std::size_t max_bytes) = 0;
};

struct HttpOptions {
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds idle_timeout{60};  // no byte for this long ends the request
    std::string user_agent;
    // Trusted in addition to the system's roots: tests' own CA, never read
    // from the environment.
    std::filesystem::path extra_ca_file;
};

// libsoup 3 with TLS from glib-networking.
std::unique_ptr<HttpClient> make_https_client(const HttpOptions& options);

}  // namespace vondrel
