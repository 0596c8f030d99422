#pragma once
// Native dialogs. Callers on worker threads block on the answer while the
// dialog runs on the main thread without blocking it.
#include <gtk/gtk.h>

#include <functional>

#include "shell/shell.hpp"

namespace vondrel {

class GtkDialogs : public Dialogs {
public:
    // `parent` gives the window dialogs belong to (main thread; may be null).
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

    std::optional<int> message(const MessageBox& box) override;
    std::optional<FolderChoice> pick_folder(const std::string& title,
                                            const std::optional<std::filesystem::path>& start) override;

private:
    std::function<GtkWindow*()> parent_;
};

}  // namespace vondrel
