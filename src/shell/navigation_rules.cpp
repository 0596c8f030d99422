#include "shell/navigation_rules.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "core/text.hpp"

namespace vondrel {

namespace {

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Documents a page makes for itself (frames, blobs, data it built): they are
// part of the page that asked for them, never a place of their own.
bool is_page_made(std::string_view scheme) { return scheme == "about" || scheme == "data" || scheme == "blob"; }

bool same_origin(std::string_view url, std::string_view editor_origin) {
    return !editor_origin.empty() && origin_of(url) == editor_origin;
}

}  // namespace

std::string scheme_of(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) {
        // Addresses GLib refuses still have a scheme when they start with one.
        auto colon = url.find(':');
        if (colon == std::string_view::npos || colon == 0) return {};
        std::string scheme(url.substr(0, colon));
        bool plain = std::ranges::all_of(scheme, [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        });
        return plain && std::isalpha(static_cast<unsigned char>(scheme[0])) ? ascii_lower(scheme) : std::string();
    }
    std::string scheme = ascii_lower(g_uri_get_scheme(uri));
    g_uri_unref(uri);
    return scheme;
}

std::string origin_of(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string out;
    const char* host = g_uri_get_host(uri);
    if (host && *host) {
        std::string scheme = ascii_lower(g_uri_get_scheme(uri));
        int port = g_uri_get_port(uri);
        if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) port = -1;
        out = scheme + "://" + ascii_lower(host);
        if (port >= 0) out += ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return out;
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
    // A dropped file or link is the page's to handle (its drop events), never
    // a place to go.
    if (r.dropped) return NavigationVerdict::ignore;
    if (r.shell_requested) return NavigationVerdict::load;
    const std::string scheme = scheme_of(r.url);
    if (scheme.empty() || scheme == "javascript") return NavigationVerdict::ignore;
    const bool editor = same_origin(r.url, r.editor_origin);
    // The window is the one window: a second one of any address opens with
    // the desktop, the editor's own pages included (a second editor window
    // would get no page commands, and loading it here would drop the work
    // open in this one).
    if (r.new_window) {
        if (is_page_made(scheme) || scheme == r.page_scheme) return NavigationVerdict::ignore;
        return NavigationVerdict::open_outside;
    }
    // History moves only within the editor: never back to the setup page,
    // never out to where the editor once sent the user, and never from the
    // setup page (the failure view after the engine died) to an editor page
    // kept in WebKit's cache, which would show a dead editor over the way out.
    if (r.kind == NavigationKind::back_forward) {
        return editor && same_origin(r.shown_url, r.editor_origin) ? NavigationVerdict::load : NavigationVerdict::ignore;
    }
    if (editor) return NavigationVerdict::load;
    if (scheme == r.page_scheme) {
        // Only the shell brings its own pages back once the editor is shown.
        return same_origin(r.shown_url, r.editor_origin) ? NavigationVerdict::ignore : NavigationVerdict::load;
    }
    // In a frame; should it be the window's page, decide_window_page keeps
    // it out.
    if (is_page_made(scheme)) return NavigationVerdict::load;
    // Somewhere else. What the user asked for (a link, a form, a script
    // answering a click) opens with the desktop.
    if (r.kind == NavigationKind::link || r.kind == NavigationKind::form || r.user_gesture) {
        return NavigationVerdict::open_outside;
    }
    // Nobody asked: a frame of another site inside the page, or a page's
    // own redirect. Frames load; should it be the window's page, the check of
    // its response (decide_window_page) keeps it out and opens it outside.
    if (is_web(scheme)) return NavigationVerdict::load;
    return NavigationVerdict::ignore;
}

NavigationVerdict decide_window_page(std::string_view url, std::string_view editor_origin) {
    const std::string scheme = scheme_of(url);
    if (is_page_made(scheme)) return NavigationVerdict::ignore;
    if (is_web(scheme) && !same_origin(url, editor_origin)) return NavigationVerdict::open_outside;
    return NavigationVerdict::load;
}

bool is_page_type(std::string_view media_type) {
    const auto end = media_type.find(';');
    const std::string_view essence = trim(media_type.substr(0, end == std::string_view::npos ? media_type.size() : end));
    return equals_ignoring_case(essence, "text/html") || equals_ignoring_case(essence, "application/xhtml+xml");
}

}  // namespace vondrel
