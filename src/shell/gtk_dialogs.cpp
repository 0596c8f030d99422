#include "shell/gtk_dialogs.hpp"

#include <cstdio>
#include <future>
#include <memory>

#include "shell/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

namespace vondrel {

namespace {

template <class T>
struct Answer {
    std::promise<T> promise;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* answer = static_cast<Answer<std::optional<int>>*>(data);
    answer->promise.set_value(response >= 0 ? std::optional<int>(response) : std::nullopt);
    delete answer;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(GtkWindow* parent, const MessageBox& box, Answer<std::optional<int>>* answer) {
    GtkMessageType type = box.kind == MessageBox::Kind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_NONE, "%s", box.message.c_str());
    if (!box.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    // GTK puts the first-added button leftmost; the accepting one goes last
    // (rightmost), as desktop dialogs place it.
    for (int i = static_cast<int>(box.buttons.size()) - 1; i >= 0; --i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.buttons[static_cast<std::size_t>(i)].c_str(), i);
    }
    if (!box.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), answer);
    gtk_window_present(GTK_WINDOW(dialog));
}

struct FolderAnswer {
    std::promise<std::optional<FolderChoice>> promise;
    GtkFileChooserNative* chooser = nullptr;
};

void on_folder_response(GtkNativeDialog*, gint response, gpointer data) {
    auto* answer = static_cast<FolderAnswer*>(data);
    std::optional<FolderChoice> choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(answer->chooser)));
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
    answer->promise.set_value(choice);
    g_object_unref(answer->chooser);
    delete answer;
}

void show_folder_picker(GtkWindow* parent, const std::string& title,
                        const std::optional<std::filesystem::path>& start, FolderAnswer* answer) {
    answer->chooser = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(answer->chooser), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(answer->chooser), TRUE);
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(answer->chooser), start->c_str());
    g_signal_connect(answer->chooser, "response", G_CALLBACK(on_folder_response), answer);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(answer->chooser));
}

}  // namespace

std::optional<int> GtkDialogs::message(const MessageBox& box) {
    if (on_main_thread()) {
        std::fputs("vondrel: a dialog was asked for on the main thread; not shown\n", stderr);
        return std::nullopt;
    }
    auto* answer = new Answer<std::optional<int>>();
    auto result = answer->promise.get_future();
    post_to_main([this, box, answer] { show_message(parent_(), box, answer); });
    return result.get();
}

std::optional<FolderChoice> GtkDialogs::pick_folder(const std::string& title,
                                                    const std::optional<std::filesystem::path>& start) {
    if (on_main_thread()) {
        std::fputs("vondrel: a folder picker was asked for on the main thread; not shown\n", stderr);
        return std::nullopt;
    }
    auto* answer = new FolderAnswer();
    auto result = answer->promise.get_future();
    post_to_main([this, title, start, answer] { show_folder_picker(parent_(), title, start, answer); });
    return result.get();
}

}  // namespace vondrel
