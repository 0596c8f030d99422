#include "shell/gtk_dialogs.hpp"

#include <condition_variable>
#include <variant>

#include "core/gobject_ptr.hpp"
#include "shell/application_name.hpp"
#include "shell/main_thread.hpp"

namespace vondrel {

// The answer of one dialog, given once: later answers are ignored. The
// dialog it shows (main thread only) is closed by `dismiss`.
class GtkDialogs::Request {
public:
    using Answer = std::variant<std::optional<int>, std::optional<FolderChoice>>;

    explicit Request(Answer nothing) : answer_(std::move(nothing)) {}

    void give(Answer answer) {
        {
            std::lock_guard lock(mutex_);
            if (answered_) return;
            answer_ = std::move(answer);
            answered_ = true;
        }
        ready_.notify_all();
    }
    // Answers with the empty answer it was made with.
    void give_nothing() {
        {
            std::lock_guard lock(mutex_);
            answered_ = true;
        }
        ready_.notify_all();
    }
    bool answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    Answer wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return answered_; });
        return answer_;
    }

    // Main thread: the dialog on screen, if any.
    GtkWidget* widget = nullptr;
    // Main thread: when the message box appeared (monotonic µs; 0 before),
    // and how long it ignores its buttons after that.
    gint64 shown_at = 0;
    gint64 settle_us = 0;
    GtkNativeDialog* native = nullptr;

    // Main thread: closes the dialog on screen and answers nothing.
    void dismiss() {
        give_nothing();
        if (widget) gtk_widget_destroy(widget);  // its "destroy" handler clears `widget`
        if (native) {
            GtkNativeDialog* chooser = std::exchange(native, nullptr);
            gtk_native_dialog_destroy(chooser);
            g_object_unref(chooser);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool answered_ = false;
    Answer answer_;
};

namespace {

using Request = GtkDialogs::Request;

// Signal handlers hold the request through a heap copy of its pointer.
gpointer hold(const std::shared_ptr<Request>& request) { return new std::shared_ptr<Request>(request); }
void release(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Request>*>(data); }
Request& held(gpointer data) { return **static_cast<std::shared_ptr<Request>*>(data); }

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    Request& request = held(data);
    // A button activated before the box was on screen long enough is a key or
    // click meant for something else. Escape and the window's close button
    // (negative responses) only cancel, and always work.
    if (response >= 0 && request.settle_us > 0 &&
        (request.shown_at == 0 || g_get_monotonic_time() - request.shown_at < request.settle_us)) {
        return;
    }
    request.give(response >= 0 ? std::optional<int>(response) : std::nullopt);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Destroyed without a response (its parent went away, the shell closed it):
// the answer is nothing.
void on_message_destroy(GtkWidget*, gpointer data) {
    held(data).widget = nullptr;
    held(data).give_nothing();
}

// Once on screen: nothing focused (GTK focuses the first button, which space
// would press), and the settling time starts.
gboolean on_message_mapped(GtkWidget* dialog, GdkEvent*, gpointer data) {
    gtk_window_set_focus(GTK_WINDOW(dialog), nullptr);
    held(data).shown_at = g_get_monotonic_time();
    return FALSE;
}

void show_message(GtkWindow* parent, const MessageBox& box, const std::shared_ptr<Request>& request,
                  std::chrono::milliseconds settle) {
    GtkMessageType type = box.kind == MessageBox::Kind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_NONE, "%s", box.message.c_str());
    if (!box.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    // GTK puts the first-added button leftmost; the accepting one goes last
    // (rightmost), as desktop dialogs place it.
    for (int i = static_cast<int>(box.buttons.size()) - 1; i >= 0; --i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.buttons[static_cast<std::size_t>(i)].c_str(), i);
    }
    // A confirmation has no default response: Return answers nothing. A
    // message with one button only tells; Return closes it (once settled).
    const bool tells = box.buttons.size() == 1;
    for (int i = 0; i < static_cast<int>(box.buttons.size()); ++i) {
        if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), i)) {
            gtk_widget_set_receives_default(button, FALSE);
            gtk_widget_set_can_default(button, tells);
        }
    }
    if (tells) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    request->widget = dialog;
    request->settle_us = std::chrono::duration_cast<std::chrono::microseconds>(settle).count();
    g_signal_connect_data(dialog, "map-event", G_CALLBACK(on_message_mapped), hold(request), release,
                          GConnectFlags(0));
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), hold(request), release,
                          GConnectFlags(0));
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_message_destroy), hold(request), release,
                          GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

void on_folder_response(GtkNativeDialog* chooser, gint response, gpointer data) {
    Request& request = held(data);
    std::optional<FolderChoice> choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
        if (file) {
            FolderChoice c;
            if (GCharPtr path{g_file_get_path(file.get())}) {
                c.path = path.get();
            } else if (GCharPtr uri{g_file_get_uri(file.get())}) {
                c.uri = uri.get();
            }
            if (c.path || c.uri) choice = c;
        }
    }
    request.give(choice);
    if (request.native == chooser) {
        request.native = nullptr;
        g_object_unref(chooser);
    }
}

void show_folder_picker(GtkWindow* parent, const std::string& title,
                        const std::optional<std::filesystem::path>& start, const std::shared_ptr<Request>& request) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
    request->native = GTK_NATIVE_DIALOG(chooser);  // the request owns the one reference
    g_signal_connect_data(chooser, "response", G_CALLBACK(on_folder_response), hold(request), release,
                          GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

bool GtkDialogs::add(const std::shared_ptr<Request>& request) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    requests_.insert(request);
    return true;
}

void GtkDialogs::remove(const std::shared_ptr<Request>& request) {
    std::lock_guard lock(mutex_);
    requests_.erase(request);
}

void GtkDialogs::close_all() {
    std::set<std::shared_ptr<Request>> open;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        open.swap(requests_);
    }
    for (const auto& request : open) request->dismiss();
}

std::optional<int> GtkDialogs::message(const MessageBox& box) {
    if (on_main_thread()) {
        log_line("a dialog was asked for on the main thread; not shown");
        return std::nullopt;
    }
    auto request = std::make_shared<Request>(std::optional<int>());
    if (!add(request)) return std::nullopt;
    // A request closed before its turn on the main thread is not shown.
    post_to_main([this, box, request] {
        if (!request->answered()) show_message(parent_(), box, request, settle_);
    });
    auto answer = request->wait();
    remove(request);
    return std::get<std::optional<int>>(answer);
}

std::optional<FolderChoice> GtkDialogs::pick_folder(const std::string& title,
                                                    const std::optional<std::filesystem::path>& start) {
    if (on_main_thread()) {
        log_line("a folder picker was asked for on the main thread; not shown");
        return std::nullopt;
    }
    auto request = std::make_shared<Request>(std::optional<FolderChoice>());
    if (!add(request)) return std::nullopt;
    post_to_main([this, title, start, request] {
        if (!request->answered()) show_folder_picker(parent_(), title, start, request);
    });
    auto answer = request->wait();
    remove(request);
    return std::get<std::optional<FolderChoice>>(answer);
}

}  // namespace vondrel
