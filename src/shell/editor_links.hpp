#pragma once
// Links to local files in the editor. WebKit refuses to follow a file: link
// from a web page before any navigation policy sees it, so a click on one
// would do nothing: a script of the shell's own, in the editor's top frame
// and a script world of its own that the page cannot reach, tells the shell
// of the user's clicks on such links, and the shell hands their address to
// the desktop's handler, as it does with every other way out of the app.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace vondrel {

// Main thread only. From now on, pages of `editor_origin` shown in `view`'s
// top frame report the user's clicks on file: links. Once per view.
void follow_editor_file_links(WebKitWebView* view, const std::string& editor_origin);

// Whether a click reported from the page shown at `shown_url` opens `url`
// outside: only a file: address, reported by the editor's own origin.
bool opens_reported_file_link(std::string_view url, std::string_view shown_url, std::string_view editor_origin);

}  // namespace vondrel
