#pragma once
// Brings a window's page back when its web process dies (a crash, or the
// kernel's out-of-memory killer): the editor when its engine still answers,
// otherwise the window's first page; at most three times a minute, then the
// setup page's failure view naming the logs folder. The decisions are in
// render_policy.hpp; this is the GTK and WebKit side.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace vondrel {

// The application's logs folder, named in the failure views.
std::filesystem::path logs_dir();

// Main thread only. Watches `view` for as long as it lives; `home_url` is the
// window's first page (the setup page for the main window).
void watch_web_process(WebKitWebView* view, std::string home_url);

// Main thread, on a watched view: its first page, once loaded, shows the
// failure view for web processes that keep stopping.
void show_failure_when_loaded(WebKitWebView* view);
// Main thread, on a watched view: loads its first page afresh and shows the
// failure view with `message` there.
void show_failure_page(WebKitWebView* view, std::string message);

}  // namespace vondrel
