/*
 * Answers page requests for a custom URI scheme from GResource data. Registration ties the scheme
 * to one handler, which turns each address into a resource key, looks it up and sends the bytes,
 * or a 404, through a shared response helper. No state is kept between requests.
 */
#include "shell/embedded_scheme.hpp"

#include <string>

#include "core/gobject_ptr.hpp"
#include "shell/resources.hpp"

namespace vondrel {

namespace {

// Compares the end of the path case-sensitively: "/app.js" gives text/javascript, while "/APP.JS"
// falls through to application/octet-stream.
const char* mime_type(const std::string& path) {
    auto ends = [&](const char* ext) { return path.ends_with(ext); };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// Borrows `body`: the stream takes its own reference, so the caller still releases the one it
// holds.
void finish(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    // An address that fails to parse leaves the host empty, so it fails the host test below and
    // ends as a 404.
    std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    std::string path = parsed ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    // Done before the lookup so that the key and the content type both come from "/index.html".
    if (path.empty() || path == "/") path = "/index.html";

    GBytes* data = nullptr;
    // Paths are looked up in the bundle only; ".." has no meaning there.
    if (host == "localhost" && path.find("..") == std::string::npos) {
        // The path brings its own leading slash: "/app.css" becomes the prefix followed by
        // "/page/app.css".
        std::string key = std::string(kResourcePrefix) + "/page" + path;
        data = g_resource_lookup_data(vondrel_resources_get_resource(), key.c_str(),
                                      G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    }
    if (!data) {
        // 9 is the text's length without its terminating NUL.
        GBytes* empty = g_bytes_new_static("Not found", 9);
        finish(request, 404, "text/plain; charset=utf-8", empty);
        g_bytes_unref(empty);
        return;
    }
    finish(request, 200, mime_type(path), data);
    g_bytes_unref(data);
}

}  // namespace

void register_embedded_scheme(WebKitWebContext* context, const std::string& scheme) {
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace vondrel
