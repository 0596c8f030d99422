#pragma once
// Reading the catalog of the user's language from the catalog folders.
#include "app/catalog.hpp"

namespace vondrel {

struct App;

// Chooses the language (the engine's `language` preference, then the
// platform's preferred locales) and reads its .po files from the engine's
// locale folder and then the user's translations folder, the later file
// winning per message. Never fails: every problem ends at English. Uncached;
// `catalog` caches it.
Catalog load_catalog(App& app);

}  // namespace vondrel
