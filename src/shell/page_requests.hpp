#pragma once
// What a page may ask of the window besides navigating: its alert(),
// confirm() and prompt() dialogs, titled with the app's name, and the
// notification permission, granted to the editor's origin and to nobody else.
#include <webkit2/webkit2.h>

#include <string_view>

namespace vondrel {

// Main thread only: answers `view`'s script dialogs and permission requests
// for as long as it lives.
void guard_page_requests(WebKitWebView* view);

// Whether a page showing `shown_url` may post notifications: only the
// editor's own origin (never "" before the editor is known).
bool may_notify(std::string_view shown_url, std::string_view editor_origin);

}  // namespace vondrel
