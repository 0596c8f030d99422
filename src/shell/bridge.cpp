/*
 * Carries a page's calls to the command sink, and the answers back, over a custom URI scheme. The
 * script from add_bridge_script turns invoke into a POST, which WebKit hands to handle; that
 * checks method, origin, name and arguments before it gives the sink a call with the window's
 * label. A PendingAnswer, shared by the copies of the call's respond function, holds the request
 * until an answer is posted to the main thread, where finish writes it as JSON. Early refusals go
 * straight to finish. Both entry points must be given the same scheme, or the script posts where
 * nobody listens.
 */
#include "shell/bridge.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/gobject_ptr.hpp"
#include "core/script_literal.hpp"
#include "shell/main_thread.hpp"

namespace vondrel {

namespace {

constexpr gsize kMaxBody = 1024 * 1024;

// The page's object and the scheme come in as NAME and SCHEME_URL (script
// literals).
const char* const kBridgeScript = R"JS(((NAME, SCHEME_URL) => {
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;
  const invoke = (command, args) => {
    let body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return fetch(SCHEME_URL + encodeURIComponent(String(command)),
                 { method: 'POST', body, cache: 'no-store' })
      .then((r) => r.json(), () => { throw 'The shell did not answer'; })
      .then((answer) => {
        if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
        return answer ? answer.ok : null;
      });
  };
  Object.defineProperty(window, NAME, {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
}))JS";

struct Context {
    ViewLabeler labeler;
    CommandSink sink;
};

// Answers a request with {"ok": value} or {"error": text}. Main thread only.
void finish(WebKitURISchemeRequest* request, const std::string& origin, const Json& answer) {
    // Invalid UTF-8 in an answer becomes U+FFFD here; the strict handler would throw and leave the
    // request unfinished.
    std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(text.size())));
    // Errors go out with status 200 too: the page script tells them apart by the "error" member,
    // not by the status.
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page's origin differs from the scheme's, so fetch lets the script read the reply only
    // when that origin is echoed. Refusals echo it as well, so that the page sees the reason.
    if (!origin.empty()) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_append(headers, "Vary", "Origin");
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(WebKitURISchemeRequest* request, const std::string& origin, const std::string& why) {
    finish(request, origin, Json{{"error", why}});
}

// One call's answer. A call whose handler lets go of it without answering
// still gets an answer, so no page promise is left hanging.
class PendingAnswer {
public:
    // The extra reference keeps the request alive after handle returns; the callback posted by
    // answer gives it back.
    PendingAnswer(WebKitURISchemeRequest* request, std::string origin)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer() { answer(fail("The command ended without an answer")); }

    void answer(Result<Json> result) {
        // The first answer wins. The destructor also comes through here, so after a normal answer
        // it does nothing and the request is finished and released just once.
        if (answered_.exchange(true)) return;
        Json body = result ? Json{{"ok", std::move(*result)}} : Json{{"error", result.error()}};
        // The sink may answer from another thread, but finish may not run there. The callback
        // captures copies, not this, because the object can be gone before the main loop gets to
        // it.
        post_to_main([request = request_, origin = origin_, body = std::move(body)] {
            finish(request, origin, body);
            g_object_unref(request);
        });
    }

private:
    WebKitURISchemeRequest* request_;
    std::string origin_;
    std::atomic<bool> answered_{false};
};

Result<std::string> read_body(WebKitURISchemeRequest* request) {
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    // A request without a body reads as empty text, which handle takes as an empty argument
    // object.
    if (!body) return std::string();
    std::string out;
    char buf[16384];
    for (;;) {
        GError* error = nullptr;
        gssize n = g_input_stream_read(body.get(), buf, sizeof buf, nullptr, &error);
        if (n < 0) {
            GErrorPtr owned(error);
            return fail(std::string("the request body could not be read: ") + error->message);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        // Tested after the append: exactly 1048576 bytes still pass, and at most one 16384-byte
        // chunk more is held before the refusal.
        if (out.size() > kMaxBody) return fail("the request body is too large");
    }
    return out;
}

// The command name: the URI's path without its leading slash, decoded.
std::string command_of(const char* uri) {
    // The path stays percent-encoded here so that it is decoded only once, below.
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (!parsed) return {};
    std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
    g_uri_unref(parsed);
    if (host != "localhost" || path.size() < 2 || path[0] != '/') return {};
    // "/open%20file" gives "open file". An escaped slash (%2F) or NUL makes the decoder return
    // null, so the name comes back empty and handle refuses the call.
    GCharPtr decoded(g_uri_unescape_string(path.c_str() + 1, "/"));
    return decoded ? std::string(decoded.get()) : std::string();
}

void handle(WebKitURISchemeRequest* request, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string origin = origin_header ? origin_header : "";
    const char* method = webkit_uri_scheme_request_get_http_method(request);

    if (!method || std::string(method) != "POST") return refuse(request, origin, "Commands are sent with POST");
    // A 'no-cors' request arrives without an Origin: nobody can be checked.
    if (origin.empty() || origin == "null") return refuse(request, origin, "Commands from this page are not allowed");

    std::string command = command_of(webkit_uri_scheme_request_get_uri(request));
    if (command.empty()) return refuse(request, origin, "No command was named");

    auto body = read_body(request);
    if (!body) return refuse(request, origin, body.error());
    // Parsing without exceptions turns bad JSON into a discarded value, which is no object either,
    // so the one test below catches it along with arrays, numbers and null.
    Json args = body->empty() ? Json::object() : Json::parse(*body, nullptr, false);
    if (!args.is_object()) return refuse(request, origin, "The arguments of " + command + " must be a JSON object");

    CommandCall call;
    call.name = command;
    call.args = std::move(args);
    call.origin = origin;
    call.window_label = ctx->labeler(webkit_uri_scheme_request_get_web_view(request));

    // std::function needs a copyable target, hence the shared pointer. When the last copy of
    // respond goes away unanswered, the destructor sends the error.
    auto pending = std::make_shared<PendingAnswer>(request, origin);
    call.respond = [pending](Result<Json> result) { pending->answer(std::move(result)); };
    ctx->sink(std::move(call));
}

}  // namespace

void register_bridge_scheme(WebKitWebContext* context, const std::string& scheme, ViewLabeler labeler,
                            CommandSink sink) {
    auto* ctx = new Context{std::move(labeler), std::move(sink)};  // lives as long as the context
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle, ctx,
                                           [](gpointer p) { delete static_cast<Context*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // CORS-enabled lets pages of other origins fetch from the scheme; secure keeps https pages
    // from having those requests blocked as mixed content.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

void add_bridge_script(WebKitUserContentManager* content, const BridgeNames& names) {
    // The source becomes a call of the script's function with the two literals. It runs at
    // document start, so the object is there before the page's own scripts look for it.
    const std::string source = std::string(kBridgeScript) + "(" + script_literal(names.page_object) + ", " +
                               script_literal(names.scheme + "://localhost/") + ");";
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace vondrel
