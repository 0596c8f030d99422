#pragma once
// The web view's context menu of an app: what text fields need (cut, copy,
// paste, select all, spelling, input methods) and nothing of a browser (no
// back, forward, reload, open or download). The inspector is offered only
// when the program's inspector variable is 1 at start.
#include <webkit2/webkit2.h>

#include <string>

namespace vondrel {

// Whether the inspector is on for this run: `variable` is set to 1.
bool inspector_enabled(const std::string& variable);

// Main thread only: removes from `menu` every item an app does not offer;
// `inspector` keeps "Inspect Element". Empty sections and separators at the
// ends go too.
void filter_context_menu(WebKitContextMenu* menu, bool inspector);

// Main thread only: applies the filter to every context menu of `view`; an
// empty menu is not shown at all.
void guard_context_menu(WebKitWebView* view, bool inspector);

}  // namespace vondrel
