#pragma once
// The page bridge. Every page of a window gets `window.<page object>.invoke(
// command, args)`, which POSTs the JSON arguments to
// <scheme>://localhost/<command> (BridgeNames). WebKit sets the request's Origin header
// to the calling frame's own origin, which page script cannot forge; the
// handler passes it, with the calling window's label, to the command sink,
// whose permission check is the only gate.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/shell.hpp"
#include "shell/shell_identity.hpp"

namespace vondrel {

// Receives every well-formed call. The sink answers through call.respond,
// from any thread, exactly once.
using CommandSink = std::function<void(CommandCall call)>;
// The label of the window showing `view`, or empty.
using ViewLabeler = std::function<std::string(WebKitWebView* view)>;

// Answers the page commands posted to <scheme>://localhost/<command>.
void register_bridge_scheme(WebKitWebContext* context, const std::string& scheme, ViewLabeler labeler,
                            CommandSink sink);

// Adds the script that defines window.<page object>, posting to the
// bridge's scheme, to every frame.
void add_bridge_script(WebKitUserContentManager* content, const BridgeNames& names);

}  // namespace vondrel
