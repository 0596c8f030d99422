#include "shell/editor_links.hpp"

#include "shell/navigation_policy.hpp"
#include "shell/navigation_rules.hpp"

namespace vondrel {

namespace {

constexpr const char* kWorld = "shell";
constexpr const char* kChannel = "shellFileLink";
constexpr const char* kStateKey = "shell-editor-links";

// Runs in the shell's own script world: the page shares the document but not
// this code, nor the message channel. A click the page already handled
// itself (its own preventDefault) is left alone, as a browser leaves it;
// untrusted (scripted) clicks are no user's.
constexpr const char* kScript = R"js((() => {
  window.addEventListener("click", (event) => {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
    if (!link) return;
    const href = typeof link.href === "string" ? link.href : new URL(link.href.baseVal, document.baseURI).href;
    if (!href.startsWith("file:")) return;
    event.preventDefault();
    window.webkit.messageHandlers.shellFileLink.postMessage(href);
  });
})();)js";

struct Links {
    std::string editor_origin;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    auto* links = static_cast<Links*>(g_object_get_data(G_OBJECT(view), kStateKey));
    if (!links) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::string url = text ? text : "";
    g_free(text);
    const char* shown = webkit_web_view_get_uri(view);
    if (opens_reported_file_link(url, shown ? shown : "", links->editor_origin)) open_outside(url);
}

}  // namespace

void follow_editor_file_links(WebKitWebView* view, const std::string& editor_origin) {
    if (g_object_get_data(G_OBJECT(view), kStateKey)) return;
    auto* links = new Links{editor_origin};
    g_object_set_data_full(G_OBJECT(view), kStateKey, links, [](gpointer p) { delete static_cast<Links*>(p); });
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // WebKit's address patterns have no port: the origin's host on any port,
    // and the page that reports is checked against the whole origin.
    GUri* uri = g_uri_parse(editor_origin.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    const std::string pattern = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri) + "/*";
    g_uri_unref(uri);
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allow,
        nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kChannel, kWorld);
    const std::string signal = std::string("script-message-received::") + kChannel;
    // Connected for as long as the view lives; the manager may be shared.
    g_signal_connect_object(content, signal.c_str(), G_CALLBACK(on_message), view, GConnectFlags(0));
}

bool opens_reported_file_link(std::string_view url, std::string_view shown_url, std::string_view editor_origin) {
    return scheme_of(url) == "file" && !editor_origin.empty() && origin_of(shown_url) == editor_origin;
}

}  // namespace vondrel
