#pragma once
// The web context of the application's windows, with WebKit's website data
// (web storage, IndexedDB, cookies) and caches in folders of the data folder
// instead of WebKit's defaults.
#include <webkit2/webkit2.h>

#include "shell/shell_identity.hpp"

namespace vondrel {

// Main thread, once, before any web view exists. Without a data folder in
// `places` (it could not be resolved), WebKit makes its own ephemeral choice
// (nothing is kept). The caller owns the result.
WebKitWebContext* create_web_context(const ShellPlaces& places);

}  // namespace vondrel
