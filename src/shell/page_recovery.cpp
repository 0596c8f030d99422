#include "shell/page_recovery.hpp"

#include <libsoup/soup.h>

#include "core/script_literal.hpp"
#include "core/user_dirs.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/render_policy.hpp"
#include "shell/render_settings.hpp"

namespace vondrel {

// The application's logs folder: <data>/<application id>/logs.
std::filesystem::path logs_dir() {
    GApplication* app = g_application_get_default();
    const char* id = app ? g_application_get_application_id(app) : nullptr;
    auto data = user_data_dir();
    std::filesystem::path base = data ? *data : std::filesystem::path("~/.local/share");
    return base / (id ? id : "com.quorlane.vondrel") / "logs";
}

namespace {

constexpr const char* kStateKey = "vondrel-page-recovery";
constexpr guint kProbeTimeoutS = 3;

struct Watch {
    WebKitWebView* view = nullptr;  // owns this state
    std::string home_url;
    ReloadBudget budget;
    std::string failure;  // to show once the first page has loaded again
};

void apply(Watch* w, Recovery what, const std::string& shown, bool engine_gone) {
    switch (what) {
        case Recovery::reload_setup_page:
            load_page(w->view, w->home_url);
            return;
        case Recovery::reload_editor:
            load_page(w->view, shown);
            return;
        case Recovery::show_failure:
            w->failure = crash_message(logs_dir(), engine_gone);
            load_page(w->view, w->home_url);
            return;
    }
}

struct Probe {
    GObjectPtr<WebKitWebView> view;  // kept alive until the answer
    std::string shown;
};

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    bool answers = false;
    if (body) {
        g_bytes_unref(body);
        SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
        guint status = message ? soup_message_get_status(message) : 0;
        answers = status >= 200 && status < 400;
    }
    if (error) g_error_free(error);
    g_object_unref(source);
    // The window may have closed while the engine was asked.
    auto* w = static_cast<Watch*>(g_object_get_data(G_OBJECT(probe->view.get()), kStateKey));
    if (!w || !gtk_widget_get_parent(GTK_WIDGET(probe->view.get()))) return;
    apply(w, recovery_after_crash(probe->shown, true, answers), probe->shown, !answers);
}

// Asks the editor's engine for its first page, without cookies or caches.
void probe_engine(Watch* w, const std::string& shown) {
    std::string root = shown.substr(0, shown.find('/', std::string_view("http://").size())) + "/";
    SoupMessage* message = soup_message_new("GET", root.c_str());
    if (!message) return apply(w, Recovery::show_failure, shown, true);
    SoupSession* session = soup_session_new_with_options("timeout", kProbeTimeoutS, "idle-timeout",
                                                         kProbeTimeoutS, nullptr);
    auto* probe = new Probe{GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(w->view))), shown};
    soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, nullptr, on_probe_answer, probe);
    g_object_unref(message);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string shown = uri ? uri : "";
    const bool allowed = w->budget.take(ReloadBudget::Clock::now());
    if (allowed && is_engine_page(shown)) return probe_engine(w, shown);
    apply(w, recovery_after_crash(shown, allowed, true), shown, false);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    if (event != WEBKIT_LOAD_FINISHED || w->failure.empty()) return;
    std::string script = "window.showShellFailure && window.showShellFailure(" + script_literal(w->failure) + ");";
    w->failure.clear();
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace

void watch_web_process(WebKitWebView* view, std::string home_url) {
    auto* w = new Watch{view, std::move(home_url), ReloadBudget{}, {}};
    g_object_set_data_full(G_OBJECT(view), kStateKey, w, [](gpointer p) { delete static_cast<Watch*>(p); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), w);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
}

void show_failure_when_loaded(WebKitWebView* view) {
    auto* w = static_cast<Watch*>(g_object_get_data(G_OBJECT(view), kStateKey));
    if (w) w->failure = crash_message(logs_dir(), false);
}

void show_failure_page(WebKitWebView* view, std::string message) {
    auto* w = static_cast<Watch*>(g_object_get_data(G_OBJECT(view), kStateKey));
    if (!w) return;
    w->failure = std::move(message);
    webkit_web_view_load_uri(view, w->home_url.c_str());
}

}  // namespace vondrel
