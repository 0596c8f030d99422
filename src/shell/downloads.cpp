#include "shell/downloads.hpp"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>

#include "shell/application_name.hpp"
#include "shell/download_files.hpp"
#include "core/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

namespace vondrel {

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// One download from the moment WebKit announces it until it ends.
struct Active {
    GObjectPtr<WebKitDownload> download;  // held until it ends
    std::string name;                     // as suggested, for messages
    std::filesystem::path target;
    std::filesystem::path partial;  // empty until the user chose a file
    bool replace = false;           // the user confirmed replacing `target`
    bool ended = false;
};

struct Downloads {
    DownloadServices services;
    std::unique_ptr<PartialJournal> journal;
    std::map<WebKitDownload*, std::shared_ptr<Active>> active;  // main thread only
};

Downloads& state() {
    static Downloads downloads;
    return downloads;
}

// The English text with its values in place.
std::string filled_in(const std::string& text, const Values& values) {
    std::string out = text;
    for (const auto& [name, value] : values) {
        const std::string key = "{" + name + "}";
        for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size())) {
            out.replace(at, key.size(), value);
        }
    }
    return out;
}

std::string translated(const std::string& text, const Values& values = {}) {
    const auto& translate = state().services.translate;
    if (translate) return translate(text, values);
    return filled_in(text, values);
}

// Off the main thread: the message, in the user's language, in a dialog.
void tell_failure(std::string text, Values values) {
    auto& services = state().services;
    if (!services.run_blocking || !services.dialogs) return;
    Dialogs* dialogs = services.dialogs;
    auto queued = services.run_blocking([dialogs, text, values] {
        MessageBox box;
        box.message = translated(text, values);
        box.title = translated("Download");
        box.kind = MessageBox::Kind::Error;
        box.buttons = {translated("OK")};
        (void)dialogs->message(box);
    });
    // Without a thread for the dialog, the message goes to standard error.
    if (!queued) log_line(filled_in(text, values) + " (" + queued.error() + ")");
}

std::shared_ptr<Active> find(WebKitDownload* download) {
    auto& active = state().active;
    auto it = active.find(download);
    return it == active.end() ? nullptr : it->second;
}

// Main thread: the download has ended one way or another.
void forget(const std::shared_ptr<Active>& a) {
    a->ended = true;
    if (!a->partial.empty()) {
        discard_partial(a->partial);
        if (state().journal) state().journal->remove(a->partial);
        a->partial.clear();
    }
    state().active.erase(a->download.get());
}

std::filesystem::path start_folder() {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
    return g_get_home_dir();
}

bool present(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The user chose `target`, and confirmed replacing it when it existed: the
// download goes on into a new partial file beside it. Unconfirmed, a file
// that appears there meanwhile is kept and the download fails at its end.
void write_beside(const std::shared_ptr<Active>& a, const std::filesystem::path& target, bool confirmed) {
    a->target = target;
    a->replace = confirmed;
    auto partial = create_partial_beside(target);
    if (!partial) {
        tell_failure("Couldn't save {name}: {error}", {{"name", target.filename().string()}, {"error", partial.error()}});
        webkit_download_cancel(a->download.get());
        return;
    }
    a->partial = *partial;
    if (state().journal) state().journal->add(a->partial);
    // The partial file is the shell's own: WebKit may write over it.
    webkit_download_set_allow_overwrite(a->download.get(), TRUE);
    webkit_download_set_destination(a->download.get(), a->partial.c_str());
}

void show_chooser(WebKitDownload* download, const std::string& title, const std::filesystem::path& at);

// The chooser's answer names a file that exists. The app asks itself, as it
// asks every confirmation: no default button and nothing answered in the
// first half second, so that a stray Return (the chooser's own question
// makes replacing its default) never costs the user the file. Declined or
// closed, the chooser comes back at the same name.
void ask_replace(const std::shared_ptr<Active>& a, const std::filesystem::path& target) {
    auto& services = state().services;
    if (!services.run_blocking || !services.dialogs) {
        webkit_download_cancel(a->download.get());
        return;
    }
    Dialogs* dialogs = services.dialogs;
    auto queued = services.run_blocking([a, target, dialogs] {
        MessageBox box;
        box.title = translated("Replace File");
        box.message = translated("{name} already exists in {folder}. Replace it? Its contents will be lost.",
                                 {{"name", target.filename().string()}, {"folder", target.parent_path().string()}});
        box.kind = MessageBox::Kind::Info;
        box.buttons = {translated("_Replace"), translated("Cancel")};
        const bool replace = dialogs->message(box) == 0;
        std::string title = translated("Save Download");
        post_to_main([a, target, replace, title] {
            if (a->ended) return;
            if (replace) return write_beside(a, target, true);
            show_chooser(a->download.get(), title, target);
        });
    });
    // Without a thread to ask on, nothing is replaced.
    if (!queued) {
        log_line("the download of " + a->name + " was cancelled: " + queued.error());
        webkit_download_cancel(a->download.get());
    }
}

void on_chooser_response(GtkNativeDialog* chooser, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    auto a = find(download);
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
        if (file) {
            if (GCharPtr path{g_file_get_path(file.get())}) chosen = std::filesystem::path(path.get());
        }
    }
    g_object_unref(chooser);
    g_object_unref(download);
    if (!a || a->ended) return;
    if (chosen) {
        if (present(*chosen)) return ask_replace(a, *chosen);
        return write_beside(a, *chosen, false);
    }
    if (response == GTK_RESPONSE_ACCEPT) {
        tell_failure("Couldn't save {name}: {error}",
                     {{"name", a->name}, {"error", translated("Pick a folder on this computer")}});
    }
    webkit_download_cancel(download);
}

// The chooser, at `at` (a folder and a name) or, when that is empty, in the
// download folder with the suggested name.
void show_chooser(WebKitDownload* download, const std::string& title, const std::filesystem::path& at) {
    auto a = find(download);
    if (!a || a->ended) return;
    GtkWindow* parent = state().services.parent ? state().services.parent() : nullptr;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // An existing file is asked about by ask_replace, never by the chooser's
    // own question, whose default button replaces.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), FALSE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    const std::filesystem::path folder = at.empty() ? start_folder() : at.parent_path();
    const std::string name = at.empty() ? a->name : at.filename().string();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto a = find(download);
    if (!a) return FALSE;
    a->name = suggested && *suggested ? suggested : "download";
    // The title is translated off the main thread; the chooser is shown on it.
    // The download waits for webkit_download_set_destination or a cancel.
    GObjectPtr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)));
    auto keep = std::make_shared<GObjectPtr<WebKitDownload>>(std::move(held));
    auto& services = state().services;
    auto show = [keep](std::string title) { post_to_main([keep, title] { show_chooser(keep->get(), title, {}); }); };
    // Without the pool, the chooser's title stays in English.
    if (!services.run_blocking || !services.run_blocking([show] { show(translated("Save Download")); })) {
        show_chooser(download, "Save Download", {});
    }
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    auto a = find(download);
    if (!a || a->ended) return;
    const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    if (!cancelled) {
        tell_failure("Couldn't download {name}: {error}",
                     {{"name", a->name}, {"error", error && error->message ? error->message : ""}});
    }
    forget(a);
}

void on_finished(WebKitDownload* download, gpointer) {
    auto a = find(download);
    if (!a || a->ended) return;  // a failure came first
    if (!a->partial.empty()) {
        if (auto moved = move_into_place(a->partial, a->target, a->replace); !moved) {
            tell_failure("Couldn't save {name}: {error}",
                         {{"name", a->target.filename().string()}, {"error", moved.error()}});
        } else {
            if (state().journal) state().journal->remove(a->partial);
            a->partial.clear();
        }
    }
    forget(a);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    auto a = std::make_shared<Active>();
    a->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
    state().active[download] = a;
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void take_downloads(WebKitWebContext* context, DownloadServices services) {
    auto& s = state();
    s.services = std::move(services);
    if (!s.services.journal.empty()) {
        s.journal = std::make_unique<PartialJournal>(s.services.journal);
        s.journal->sweep();
    }
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void drop_unfinished_downloads() {
    auto active = state().active;  // forget() edits the map
    for (auto& [download, a] : active) {
        if (a->ended) continue;
        // The window is gone: standard error is the one place left to say so.
        const std::string name = a->name.empty() ? std::string("a file") : a->name;
        std::error_code gone;
        const std::string when = a->target.empty() ? std::string("before a file was chosen for it")
                                 : std::filesystem::exists(a->target, gone)
                                     ? "before it finished; " + a->target.string() + " is as it was"
                                     : "before it finished; nothing was saved as " + a->target.string();
        log_line("the download of " + name + " was cancelled: " + application_name() + " closed " + when);
        forget(a);  // first, so the cancel's "failed" finds nothing to tell
        webkit_download_cancel(download);
    }
}

}  // namespace vondrel
