#pragma once
// What a window does with an address it is asked to show: the shell's own
// pages and the editor load in it, everything else goes to the desktop's
// handler and the window stays where it is. Decisions only; the WebKit side
// is navigation_policy.cpp.
#include <string>
#include <string_view>

namespace vondrel {

enum class NavigationKind { link, form, back_forward, reload, other };

struct NavigationRequest {
    std::string url;
    NavigationKind kind = NavigationKind::other;
    bool user_gesture = false;
    bool new_window = false;       // target=_blank, window.open
    bool shell_requested = false;  // the shell itself loads this address
    bool dropped = false;          // the address of something dropped on the window
    std::string shown_url;         // what the window shows now ("" before the first page)
    std::string editor_origin;     // "http://<host>:<port>"; "" until the shell went there
    std::string page_scheme;       // the scheme of the shell's own pages
};

enum class NavigationVerdict { load, open_outside, ignore };

// "scheme://host[:port]" with the scheme and host in lower case and the
// scheme's default port left out; "" for an address without a host (mailto:,
// about:, data:) or one that does not parse.
std::string origin_of(std::string_view url);

// The scheme in lower case; "" when the address has none.
std::string scheme_of(std::string_view url);

NavigationVerdict decide_navigation(const NavigationRequest& request);

// What becomes of `url` as the window's own page, known once its response
// arrives or, for a document without one (about:blank), once it is shown;
// the navigation requests above do not say which frame they are for. The
// app's pages stay (load); a web address of another origin than the
// editor's opens with the desktop instead (open_outside); a document a page
// made for itself (about:, data:, blob:), which belongs in a frame of that
// page, never replaces the page (ignore).
NavigationVerdict decide_window_page(std::string_view url, std::string_view editor_origin);

// Whether a response of this media type ("text/html; charset=utf-8") can be
// the window's page: HTML only. Anything else a link leads to (a PDF, an
// image, audio, JSON) is a file to save, never a viewer in place of the
// editor.
bool is_page_type(std::string_view media_type);

}  // namespace vondrel
