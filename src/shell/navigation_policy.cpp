#include "shell/navigation_policy.hpp"

#include <optional>
#include <set>

#include "core/open_folder.hpp"
#include "shell/application_name.hpp"
#include "shell/editor_links.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/render_settings.hpp"

namespace vondrel {

namespace {

constexpr const char* kStateKey = "shell-navigation";

struct Guard {
    std::string home_url;
    PageOrigins origins;
    std::string editor_origin;
    std::string shell_load;       // the address the shell is loading, until WebKit asks about it
    std::string shell_loading;    // then, until its answer arrives
    std::set<std::string> dropped;  // what the last drag carried
    std::string app_page;         // the page of the app's own the window showed last
    LoadFailureReport report;     // told of an editor that could not be shown
    std::string link_to_made;     // a document a page made (blob:, data:) a link led to last
};

Guard* guard_of(WebKitWebView* view) { return static_cast<Guard*>(g_object_get_data(G_OBJECT(view), kStateKey)); }

NavigationKind kind_of(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationKind::link;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationKind::form;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationKind::back_forward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationKind::reload;
        default:
            return NavigationKind::other;
    }
}

std::string shown_url(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

NavigationVerdict judge(WebKitWebView* view, Guard* g, WebKitNavigationAction* action, bool new_window) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    NavigationRequest r;
    r.url = uri ? uri : "";
    r.kind = kind_of(webkit_navigation_action_get_navigation_type(action));
    r.user_gesture = webkit_navigation_action_is_user_gesture(action);
    r.new_window = new_window;
    r.shell_requested = !new_window && !g->shell_load.empty() && r.url == g->shell_load;
    if (r.shell_requested) {
        g->shell_loading = std::move(g->shell_load);
        g->shell_load.clear();
    }
    // WebKit's load of a drop is no link nor form; what a drag carried and
    // the page took (its drop zone), or that only passed over the window,
    // never stops a click on a link to the same address later.
    r.dropped = r.kind == NavigationKind::other && g->dropped.contains(r.url);
    if (r.dropped) g->dropped.clear();
    r.shown_url = shown_url(view);
    r.editor_origin = g->editor_origin;
    r.page_scheme = g->origins.page_scheme;
    auto verdict = decide_navigation(r);
    if (verdict == NavigationVerdict::open_outside) open_outside(r.url);
    // A link to a blob or data the page made (an export's `<a download>`):
    // should its response come for the window's page, it is a download.
    const std::string scheme = scheme_of(r.url);
    if (verdict == NavigationVerdict::load && !new_window && r.kind == NavigationKind::link &&
        (scheme == "blob" || scheme == "data")) {
        g->link_to_made = r.url;
    }
    return verdict;
}

// The editor at `uri` could not be shown: the owner decides what the window
// shows instead; without one, the window goes back to its home page.
void report_not_loaded(WebKitWebView* view, Guard* g, const std::string& uri, std::string reason, int status) {
    if (g->report) return g->report(uri, std::move(reason), status);
    load_page(view, g->home_url);
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    char* disposition = nullptr;
    if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// A response for the window's page that is a file to save, not a page: an
// attachment, a type WebKit cannot show or that is not a page (a PDF would
// otherwise replace the editor with WebKit's viewer), or a blob or data a
// link led to.
bool is_download(WebKitResponsePolicyDecision* decision, bool made_by_link) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    return made_by_link || is_attachment(response) || !webkit_response_policy_decision_is_mime_type_supported(decision) ||
           !is_page_type(type ? type : "");
}

// The editor's server answered the window's page with an error (404,
// 500…): reported, never shown as it is. The status and its phrase.
std::optional<std::pair<int, std::string>> error_status(Guard* g, WebKitResponsePolicyDecision* decision,
                                                        const std::string& uri) {
    if (g->editor_origin.empty() || origin_of(uri) != g->editor_origin) return std::nullopt;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (status < 400) return std::nullopt;
    const char* phrase = soup_status_get_phrase(status);
    return std::pair{static_cast<int>(status),
                     std::to_string(status) + (phrase ? std::string(" ") + phrase : std::string())};
}

gboolean decide_response(WebKitWebView* view, Guard* g, WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!address) return FALSE;
    const std::string uri = address;
    const bool made_by_link = !g->link_to_made.empty() && uri == g->link_to_made;
    g->link_to_made.clear();
    if (auto error = error_status(g, decision, uri)) {
        g->shell_loading.clear();
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        report_not_loaded(view, g, uri, std::move(error->second), error->first);
        return TRUE;
    }
    // What the shell itself loads is shown wherever it is.
    if (uri == g->shell_loading) {
        g->shell_loading.clear();
        return FALSE;
    }
    // A download, before any rule about pages: the window stays as it is.
    if (is_download(decision, made_by_link)) {
        webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    auto verdict = decide_window_page(uri, g->editor_origin);
    if (verdict == NavigationVerdict::load) return FALSE;
    if (verdict == NavigationVerdict::open_outside) open_outside(uri);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* g = static_cast<Guard*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto verdict = judge(view, g, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
            if (verdict == NavigationVerdict::load) return FALSE;  // WebKit goes on as it would
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return decide_response(view, g, WEBKIT_RESPONSE_POLICY_DECISION(decision));
        default:
            return FALSE;
    }
}

// window.open: the address goes out, no window is made.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    judge(view, static_cast<Guard*>(data), action, true);
    return nullptr;
}

// Remembers what a drag carries: WebKit loads a dropped file or link unless
// the page takes the drop, and that load is refused.
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                  gpointer data) {
    auto* g = static_cast<Guard*>(data);
    g->dropped.clear();
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** u = uris; *u; ++u) g->dropped.insert(*u);
        g_strfreev(uris);
    }
    if (guchar* text = gtk_selection_data_get_text(selection)) {
        std::string t(reinterpret_cast<const char*>(text));
        g_free(text);
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
        if (!t.empty()) g->dropped.insert(t);
    }
}

bool is_network_failure(const GError* error) {
    if (!error) return false;
    if (error->domain == WEBKIT_NETWORK_ERROR) return error->code != WEBKIT_NETWORK_ERROR_CANCELLED;
    return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED;
}

// WebKit's own error page never shows: a failed load leaves the window where
// it was, and an editor that cannot be loaded is reported.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* g = static_cast<Guard*>(data);
    if (uri && !g->editor_origin.empty() && origin_of(uri) == g->editor_origin && is_network_failure(error)) {
        report_not_loaded(view, g, uri, error ? error->message : "unknown error", 0);
    }
    return TRUE;
}

// A document without a response (about:blank) is known to be the window's
// page only once it is shown: the window goes back to the app's page it left
// (the setup page or the editor), from WebKit's page cache when the page is
// kept there (as it was), else loaded again. A window that has shown none of
// the app's pages yet (the blank page every view starts on) stays as it is:
// there is nothing to go back to, and loading anything would cut the load
// it is waiting for.
void undo_page_made(WebKitWebView* view, Guard* g) {
    if (g->app_page.empty()) return;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(list);
    const char* back_uri = back ? webkit_back_forward_list_item_get_uri(back) : nullptr;
    if (back_uri && back_uri == g->app_page) {
        // The shell's own step back: history from a blank page is no user's.
        g->shell_load = g->app_page;
        webkit_web_view_go_back(view);
        return;
    }
    load_page(view, g->app_page);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* g = static_cast<Guard*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const std::string shown = shown_url(view);
    if (decide_window_page(shown, g->editor_origin) == NavigationVerdict::ignore) return undo_page_made(view, g);
    g->app_page = shown;
}

}  // namespace

void guard_navigation(WebKitWebView* view, std::string home_url, PageOrigins origins, LoadFailureReport report) {
    auto* g = new Guard{};
    g->home_url = std::move(home_url);
    g->origins = std::move(origins);
    g->report = std::move(report);
    g_object_set_data_full(G_OBJECT(view), kStateKey, g, [](gpointer p) { delete static_cast<Guard*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), g);
    g_signal_connect(view, "create", G_CALLBACK(on_create), g);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), g);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), g);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), g);
}

void note_shell_load(WebKitWebView* view, const std::string& url) {
    Guard* g = guard_of(view);
    if (!g) return;
    g->shell_load = url;
    const std::string scheme = scheme_of(url);
    if (g->editor_origin.empty() && (scheme == "http" || scheme == "https")) {
        g->editor_origin = origin_of(url);
        follow_editor_file_links(view, g->editor_origin);
    }
}

std::string editor_origin(WebKitWebView* view) {
    Guard* g = guard_of(view);
    return g ? g->editor_origin : std::string();
}

std::string engine_prefix(WebKitWebView* view) {
    Guard* g = guard_of(view);
    return g ? g->origins.engine_prefix : std::string();
}

void open_outside(const std::string& url) {
    // An address always begins with its scheme, never with "-". The address
    // itself stays out of the log: it may carry a token.
    if (auto opened = open_with_desktop(url); !opened) {
        log_line("couldn't hand a link to the desktop: " + opened.error());
    }
}

}  // namespace vondrel
