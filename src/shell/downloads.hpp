#pragma once
// Every download a web view starts goes through a save dialog (the desktop
// portal's chooser where there is one) and into a partial file beside the
// chosen one, renamed into place once complete. A file that existed is never
// removed or truncated: it is replaced only when the user confirmed that in
// the app's own question (no default button, as every confirmation), and
// only by a complete download. On cancel or failure only
// the partial file goes; a run that is killed leaves its partial files in a
// journal that the next start sweeps.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace vondrel {

// A user-facing English text in the user's language, with {name}
// placeholders replaced. Called on pool threads only.
using Translate = std::function<std::string(const std::string& text,
                                            const std::vector<std::pair<std::string, std::string>>& values)>;

struct DownloadServices {
    std::filesystem::path journal;                            // in the data folder
    std::function<Status(std::function<void()>)> run_blocking;  // the pool for blocking work
    Dialogs* dialogs = nullptr;                               // failure messages, from the pool
    Translate translate;                                      // empty: English
    std::function<GtkWindow*()> parent;                       // main thread; may answer null
};

// Main thread, once, before any page loads: removes the partial files a
// previous run left, then takes every download that `context` starts.
void take_downloads(WebKitWebContext* context, DownloadServices services);

// Main thread, once the event loop has ended: the downloads still running
// are cancelled and their partial files removed.
void drop_unfinished_downloads();

}  // namespace vondrel
