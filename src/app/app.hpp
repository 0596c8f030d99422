#pragma once
// The application handle: the configuration, the window shell and the four
// shared records. It lives for the whole process; threads hold references.
#include <functional>

#include "app/catalog.hpp"
#include "app/config.hpp"
#include "app/folder_prompt.hpp"
#include "app/paths.hpp"
#include "app/progress.hpp"
#include "app/server.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"

namespace vondrel {

struct App {
    App(const Config& c, Shell& s) : config(c), shell(s), folders(resolve_folders(c, s)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Config& config;
    Shell& shell;
    // The shell's folders, resolved once, here (`app/paths.hpp` names what
    // lies in them).
    Folders folders;
    Server server;
    FolderPrompt folder_prompt;
    Startup startup;
    Translations translations;
    // Runs on the main thread after the page reports a new language, once the
    // catalog is dropped: what shows translated text outside the page is
    // rebuilt. Set by the assembly before the window exists.
    std::function<Status(App&)> on_language_changed;
};

}  // namespace vondrel
