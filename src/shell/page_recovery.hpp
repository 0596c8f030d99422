#pragma once
// Notices a window's web process dying (a crash, or the kernel's
// out-of-memory killer) and reports it, with whether one more reload fits the
// window's budget (render_policy.hpp: three a minute). What the window shows
// next is the owner's decision.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/shell.hpp"

namespace vondrel {

// Main thread. Called with every crash of the watched view's web process.
using CrashReport = std::function<void(PageCrash)>;

// Main thread only. Watches `view`, the window `label`'s, for as long as it
// lives. Without `report`, the view reloads the page it showed while reloads
// are allowed, and otherwise stays as it is.
void watch_web_process(WebKitWebView* view, std::string label, CrashReport report);

}  // namespace vondrel
