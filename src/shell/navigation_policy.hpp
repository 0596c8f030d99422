#pragma once
// Keeps a window on the app's own pages: the decisions of
// navigation_rules.hpp applied to a web view's navigations, new-window
// requests, drops and failed loads.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/shell_identity.hpp"

namespace vondrel {

// Main thread: the editor at `url` could not be shown. `reason` is the
// network's error text, or the server's status and phrase ("404 Not Found")
// when `status` (the HTTP status) is not 0.
using LoadFailureReport = std::function<void(const std::string& url, std::string reason, int status)>;

// Main thread only. Guards `view` for as long as it lives; `home_url` is the
// window's first page and `origins` tell the shell's own pages and the
// engine's. An editor that cannot be shown goes to `report`, or without one
// sends the window back to `home_url`.
void guard_navigation(WebKitWebView* view, std::string home_url, PageOrigins origins, LoadFailureReport report);

// Main thread only: the shell is about to load `url` in `view` itself. The
// first web address the shell loads is the editor, whose origin the window
// keeps from then on.
void note_shell_load(WebKitWebView* view, const std::string& url);

// Main thread only: the editor's origin of `view`, or "" before the shell
// went to the editor.
std::string editor_origin(WebKitWebView* view);

// Main thread only: what the addresses of the engine's pages start with in
// `view`; "" for a view that is not guarded.
std::string engine_prefix(WebKitWebView* view);

// Hands `url`, unchanged, to the desktop's handler for it (xdg-open), in the
// background. Failures are not reported: the window stays as it was.
void open_outside(const std::string& url);

}  // namespace vondrel
