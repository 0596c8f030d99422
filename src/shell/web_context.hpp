#pragma once
// The web context of the application's windows, with WebKit's website data
// (web storage, IndexedDB, cookies) and caches in folders of the data folder
// instead of WebKit's defaults.
#include <webkit2/webkit2.h>

#include <filesystem>

namespace vondrel {

// Main thread, once, before any web view exists. `data_dir` is the
// application's data folder; empty when it cannot be resolved, which leaves
// WebKit's own ephemeral choice (nothing is kept). The caller owns the
// result.
WebKitWebContext* create_web_context(const std::filesystem::path& data_dir);

}  // namespace vondrel
