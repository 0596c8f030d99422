#pragma once
#include "core/result.hpp"

namespace vondrel {

struct App;

// Takes the application from the setup page to the editor: folders, the
// environment sync, the songs folder, the engine and the navigation. Blocks
// its thread for the whole start-up; a failure is one message for the page.
Status start(App& app);

}  // namespace vondrel
