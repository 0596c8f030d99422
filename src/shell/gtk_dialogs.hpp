#pragma once
// Native dialogs. A confirmation (a message box with a choice) has no
// default button and nothing focused: Return or space typed at the window
// below never answers it, only a click or a deliberate Tab does, and none
// within its first half second on screen; Escape closes it. A message box
// with one button only tells: that button is its default, so Return closes
// it, after the same half second. Callers on worker threads block on the answer while the
// dialog runs on the main thread without blocking it. Every request answers
// exactly once, whatever ends it: a button, the dialog closed or destroyed
// without a response (its parent went away), or the shell closing them all
// when the application quits.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "shell/shell.hpp"

namespace vondrel {

class GtkDialogs : public Dialogs {
public:
    // A message box ignores its buttons for this long after it appears, so
    // that a click or key meant for the window below cannot answer it.
    static constexpr std::chrono::milliseconds kSettle{500};

    // `parent` gives the window dialogs belong to (main thread; may be null).
    explicit GtkDialogs(std::function<GtkWindow*()> parent, std::chrono::milliseconds settle = kSettle)
        : parent_(std::move(parent)), settle_(settle) {}

    std::optional<int> message(const MessageBox& box) override;
    std::optional<FolderChoice> pick_folder(const std::string& title,
                                            const std::optional<std::filesystem::path>& start) override;

    // Main thread, when the event loop has ended: every dialog shown or still
    // waiting to be shown goes away and answers nothing; later requests
    // answer nothing at once.
    void close_all();

    // One request waiting for its answer (defined in the source file).
    class Request;

private:
    // Registers a request; false once the dialogs are closed.
    bool add(const std::shared_ptr<Request>& request);
    void remove(const std::shared_ptr<Request>& request);

    std::function<GtkWindow*()> parent_;
    std::chrono::milliseconds settle_;
    std::mutex mutex_;
    bool closed_ = false;
    std::set<std::shared_ptr<Request>> requests_;
};

}  // namespace vondrel
