// The updater's HTTPS client over libsoup 3. Every request runs on the
// calling thread with a session and main context of its own, so the client
// may be used from any thread that is not running a GLib main loop for it.
#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <utility>

#include "update/endpoint.hpp"
#include "update/http.hpp"
#include "update/soup_http_deadline.hpp"
#include "core/gobject_ptr.hpp"
#include "update/soup_http_trust.hpp"
#include "update/soup_http_url.hpp"

namespace vondrel {
namespace {

using namespace http_detail;

// Five redirects are followed, which makes six requests at most.
constexpr int kMaxRedirects = 5;
constexpr std::size_t kReadChunk = 64 * 1024;

std::string seconds_text(std::chrono::seconds seconds) {
    return std::to_string(seconds.count()) + (seconds.count() == 1 ? " second" : " seconds");
}

// Other 3xx codes, such as 304, are returned to the caller as ordinary answers.
bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A main context of our own, the thread's default while the request runs.
class PrivateContext {
public:
    // libsoup attaches its work to the thread's default context, so pushing this one keeps it off
    // the context of the surrounding program. Push and pop must happen on the same thread.
    PrivateContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    // Runs the callbacks still queued, so that what they hold is released before the context goes.
    ~PrivateContext() {
        while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;

private:
    GMainContext* context_;
};

// One request's answer: a response, or the target of a redirect.
struct Hop {
    HttpResponse response;
    // Set only for a redirect status that came with a Location header; the response then has no
    // body.
    std::optional<std::string> location;
};

// get() follows the redirects and fetch() makes one request. libsoup's own redirect handling is
// switched off, so that each new address passes through resolve_https_redirect before it is
// contacted.
class SoupHttpClient final : public HttpClient {
public:
    explicit SoupHttpClient(HttpOptions options) : options_(std::move(options)) {}

    Result<HttpResponse> get(const std::string& url, std::size_t max_bytes) override {
        auto first = parse_https_url(url);
        if (!first) return fail(first.error());
        PrivateContext context;  // outlives the session below
        auto session = new_session();
        if (!session) return fail(session.error());
        GUriPtr current = std::move(*first);
        // `redirects` counts those already followed: with 5 behind it, one more Location is an
        // error, while a final answer is still accepted.
        for (int redirects = 0;; ++redirects) {
            auto hop = fetch(session->get(), current.get(), max_bytes);
            if (!hop) return fail(hop.error());
            if (!hop->location) {
                // The address that gave the answer, which differs from `url` after a redirect.
                hop->response.final_url = uri_text(current.get());
                return std::move(hop->response);
            }
            if (redirects == kMaxRedirects)
                return fail("Too many redirects (more than " + std::to_string(kMaxRedirects) + ") from " +
                            redact_url(url));
            // Resolved against the address that sent it, not against the first one, since a
            // Location may be relative.
            auto next = resolve_https_redirect(current.get(), *hop->location);
            if (!next) return fail(next.error());
            current = std::move(*next);
        }
    }

private:
    Result<GObjectPtr<SoupSession>> new_session() const {
        GObjectPtr<SoupSession> session(soup_session_new());
        // No byte for this long, connecting included, fails the socket call.
        soup_session_set_timeout(session.get(), static_cast<guint>(options_.idle_timeout.count()));
        if (!options_.user_agent.empty()) soup_session_set_user_agent(session.get(), options_.user_agent.c_str());
        // The byte cap counts what the server sends, so nothing is decoded.
        soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
        // An extra CA file that can't be used fails the request instead of leaving the session
        // with its default trust.
        if (!options_.extra_ca_file.empty()) {
            auto trust = system_and_file_trust(options_.extra_ca_file);
            if (!trust) return fail(trust.error());
            soup_session_set_tls_database(session.get(), trust->get());
        }
        return session;
    }

    // By the time the request headers are written the connection is up, TLS included, so the
    // connect limit ends here and the idle timeout alone watches the rest.
    static void on_wrote_headers(SoupMessage*, gpointer deadline) {
        static_cast<ConnectDeadline*>(deadline)->connected();
    }

    Result<Hop> fetch(SoupSession* session, GUri* uri, std::size_t max_bytes) const {
        // The order of these locals matters: they are destroyed in reverse, so the message goes
        // before the deadline its signal handler points to, and the deadline before the
        // cancellable it was given.
        GObjectPtr<GCancellable> cancellable(g_cancellable_new());
        ConnectDeadline deadline(cancellable.get(), options_.connect_timeout);
        // No request goes out without its time limit.
        if (!deadline.started())
            return fail("Couldn't download " + redact_url(uri_text(uri)) + ": " + deadline.started().error());
        GObjectPtr<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
        // Makes libsoup hand a redirect back as a plain response, for get() to judge.
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        g_signal_connect(message.get(), "wrote-headers", G_CALLBACK(on_wrote_headers), &deadline);

        GError* error = nullptr;
        // Returns once the response headers are in; the body is still to be read from the stream,
        // under the same cancellable.
        GObjectPtr<GInputStream> body(soup_session_send(session, message.get(), cancellable.get(), &error));
        if (!body) return fail(transport_failure(uri, GErrorPtr(error), deadline));
        deadline.connected();

        Hop hop;
        hop.response.status = soup_message_get_status(message.get());
        const char* reason = soup_message_get_reason_phrase(message.get());
        // HTTP/2 sends no reason phrase, so the standard text for the status fills in.
        hop.response.reason = reason && *reason ? reason : soup_status_get_phrase(hop.response.status);
        SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
        if (is_redirect(hop.response.status)) {
            // A redirect status without a Location falls through and is returned as the final
            // answer, with an empty body.
            if (const char* location = soup_message_headers_get_one(headers, "Location")) {
                hop.location = location;
                g_input_stream_close(body.get(), nullptr, nullptr);
                return hop;
            }
        }
        // The body is read for 2xx only; for a 404, say, the caller gets the status and reason
        // with an empty body.
        if (SOUP_STATUS_IS_SUCCESSFUL(hop.response.status)) {
            auto read = read_body(body.get(), headers, max_bytes, cancellable.get(), uri, deadline);
            if (!read) return fail(read.error());
            hop.response.body = std::move(*read);
        }
        g_input_stream_close(body.get(), nullptr, nullptr);
        return hop;
    }

    // Enforces the size cap twice. A declared length is refused before any of the body is read;
    // the count in the loop also covers bodies sent without one, such as chunked ones.
    Result<std::string> read_body(GInputStream* body, SoupMessageHeaders* headers, std::size_t max_bytes,
                                  GCancellable* cancellable, GUri* uri, const ConnectDeadline& deadline) const {
        std::string out;
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            goffset declared = soup_message_headers_get_content_length(headers);
            if (declared < 0 || static_cast<std::size_t>(declared) > max_bytes) return fail(too_large(max_bytes));
            // Reserved only after the check above, so the server can't make this allocate more
            // than `max_bytes`.
            out.reserve(static_cast<std::size_t>(declared));
        }
        std::string chunk(kReadChunk, '\0');
        for (;;) {
            GError* error = nullptr;
            gssize n = g_input_stream_read(body, chunk.data(), chunk.size(), cancellable, &error);
            if (n < 0) return fail(transport_failure(uri, GErrorPtr(error), deadline));
            // Zero bytes mean the end of the body.
            if (n == 0) return out;
            // `out` never exceeds the cap, so the subtraction can't wrap, whereas adding to the
            // size could. With a cap of 100 and 90 bytes held, a read of 20 is more than the 10
            // left and fails before it is appended.
            if (static_cast<std::size_t>(n) > max_bytes - out.size()) return fail(too_large(max_bytes));
            out.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    static std::string too_large(std::size_t max_bytes) {
        return "The download is larger than " + std::to_string(max_bytes) + " bytes";
    }

    // Takes ownership of `error`, which may be null.
    std::string transport_failure(GUri* uri, GErrorPtr error, const ConnectDeadline& deadline) const {
        std::string prefix = "Couldn't download " + redact_url(uri_text(uri)) + ": ";
        // Asked first, because a request stopped by the connect limit would otherwise be reported
        // with the text of whatever error the stop caused.
        if (deadline.expired())
            return prefix + "no connection within " + seconds_text(options_.connect_timeout);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return prefix + "the server sent nothing for " + seconds_text(options_.idle_timeout);
        return prefix + (error ? error->message : "unknown error");
    }

    HttpOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> make_https_client(const HttpOptions& options) {
    // The client keeps its own copy of the options, so the caller's may change or go away
    // afterwards.
    return std::make_unique<SoupHttpClient>(options);
}

}  // namespace vondrel
