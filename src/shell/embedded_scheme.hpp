#pragma once
// Serves the files compiled into the executable under
// <scheme>://localhost/.
// Only files that exist in the bundle are served; the handler has no side
// effects (pages from other origins can fetch it too).
#include <webkit2/webkit2.h>

#include <string>

namespace vondrel {

void register_embedded_scheme(WebKitWebContext* context, const std::string& scheme);

}  // namespace vondrel
