#pragma once
// The mouse's back and forward buttons, Alt+Left and Alt+Right (and the
// keyboard's own Back and Forward keys) move through the window's history,
// as in any desktop app with pages: the editor's pages link to each other,
// and a user expects these to go back. WebKit leaves them to the embedder.
// They take the same road as the page's own history.back(): the navigation
// policy lets history move only within the editor's origin, so none of them
// ever brings back the setup page or a page outside the editor.
#include <webkit2/webkit2.h>

namespace vondrel {

// Main thread only: for as long as `view` lives.
void take_history_buttons(WebKitWebView* view);

}  // namespace vondrel
