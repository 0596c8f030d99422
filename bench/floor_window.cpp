// The floor of the benchmarks: the least a GTK + WebKit window can cost. One
// window, one web view, a still page served over a custom scheme, and one
// command call over a second custom scheme, answered with JSON the way the
// shell's bridge answers. Nothing else: no menu, no dialogs, no engine.
//
//   bench_floor                 prints "first-call <CLOCK_REALTIME ns>" when
//                               the page's first call arrives, then idles
//   bench_floor --round-trips N the page makes N calls one after another and
//                               the program prints "round-trips {"p50":…,
//                               "p99":…}" (milliseconds) and exits
//   bench_floor --sandbox       the web process runs in WebKit's sandbox, as
//                               the shell's does where it can
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "round_trips.hpp"

namespace {

int round_trips = 0;
bool sandboxed = false;
bool first_seen = false;
std::vector<long long> arrivals;  // of each call, CLOCK_MONOTONIC ns

long long realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The still page: the same dark background as the setup page, a title and
// one line of text; its script makes the calls.
std::string page_html() {
    std::string calls = std::to_string(round_trips);
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>vondrel</title>
<style>body{background:#141519;color:#e8e8ee;font:14px/1.45 sans-serif;display:flex;
align-items:center;justify-content:center;min-height:100vh;margin:0}</style></head>
<body><main><h1>vondrel</h1><p>A still page.</p></main><script>
const invoke = (command, args) => fetch('vondrel-ipc://localhost/' + command,
  { method: 'POST', body: JSON.stringify(args || {}), cache: 'no-store' })
  .then((r) => r.json()).then((a) => { if ('error' in a) throw a.error; return a.ok; });
(async () => {
  await invoke('startup_progress');
  const n = )" + calls + R"(;
  if (n === 0) return;
  for (let i = 0; i < n; ++i) await invoke('startup_progress', { bench: true });
  await invoke('__bench');
})();
</script></body></html>)";
}

void finish(WebKitURISchemeRequest* request, const std::string& body, const char* type, const char* origin) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type);
    if (origin) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    finish(request, page_html(), "text/html; charset=utf-8", nullptr);
}

std::string read_body(WebKitURISchemeRequest* request) {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    std::string out;
    if (!body) return out;
    char buf[4096];
    gssize n;
    while ((n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) out.append(buf, n);
    g_object_unref(body);
    return out;
}

// Answers every call with a progress-sized object, as the shell would.
void serve_call(WebKitURISchemeRequest* request, gpointer) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string body = read_body(request);
    if (body.find("\"bench\"") != std::string::npos) arrivals.push_back(monotonic_ns());
    if (!first_seen) {
        first_seen = true;
        std::printf("first-call %lld\n", realtime_ns());
        std::fflush(stdout);
    }
    if (path == "/__bench") {
        std::printf("round-trips %s\n", round_trip_summary(arrivals).c_str());
        std::fflush(stdout);
        std::exit(0);
    }
    finish(request,
           R"({"ok":{"step":"check","step_ms":12,"elapsed_ms":40,"setup":null,"gpu":false,)"
           R"("python":null,"downloads":[],"received":0,"took_ms":{},"detail":"","error":null}})",
           "application/json", origin);
}

void activate(GtkApplication* app, gpointer) {
    WebKitWebContext* context = webkit_web_context_get_default();
    if (sandboxed) webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "vondrel", serve_page, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "vondrel-ipc", serve_call, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "vondrel");
    webkit_security_manager_register_uri_scheme_as_secure(security, "vondrel-ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vondrel-ipc");

    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "vondrel");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 920);
    GtkWidget* view = webkit_web_view_new();
    GdkRGBA background{0x14 / 255.0, 0x15 / 255.0, 0x19 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "vondrel://localhost/index.html");
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--round-trips") == 0 && i + 1 < argc) round_trips = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--sandbox") == 0) sandboxed = true;
    }
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    char* args[] = {argv[0], nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
