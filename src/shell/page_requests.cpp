/*
 * Answers what a page asks for through two WebKit signals. A script dialog becomes a GTK dialog
 * without a nested main loop: the signal handler returns at once, and the response handler later
 * passes the answer back and frees what was kept for it. A notification request is settled on the
 * spot, from the shown page's origin and the editor origin kept for the view.
 */
#include "shell/page_requests.hpp"

#include <glib/gi18n.h>

#include "shell/application_name.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/navigation_rules.hpp"

namespace vondrel {

namespace {

// GTK's own translations of its button labels.
const char* gtk_text(const char* text) { return g_dgettext("gtk30", text); }

struct ScriptDialog {
    WebKitScriptDialog* dialog;  // one reference, dropped when answered
    GtkWidget* entry = nullptr;  // prompt() only
};

void on_script_response(GtkDialog* widget, gint response, gpointer data) {
    auto* d = static_cast<ScriptDialog*>(data);
    // Escape or closing the dialog arrives as a delete-event response, which counts as a refusal
    // just like Cancel.
    const bool ok = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(d->dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(d->dialog, ok);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Not setting the text answers null, as a cancelled prompt does.
            if (ok && d->entry) webkit_script_dialog_prompt_set_text(d->dialog, gtk_entry_get_text(GTK_ENTRY(d->entry)));
            break;
        default:
            break;
    }
    // The page's script waits until this close, so the answer has to be set before it. An alert
    // has no answer and needs only the close.
    webkit_script_dialog_close(d->dialog);
    webkit_script_dialog_unref(d->dialog);
    // From here on the pointer in data serves only as a value to find the handler by; it is not
    // read again.
    delete d;
    // Destroying the widget ends its signals: this handler runs once.
    g_signal_handlers_disconnect_by_data(widget, data);
    gtk_widget_destroy(GTK_WIDGET(widget));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // A view that is not inside a window has some other widget as its toplevel; the dialog then
    // gets no parent.
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    // The page's message is an argument to "%s", so a percent sign in it, as in "50% done", is
    // shown and not read as a format.
    GtkWidget* widget = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(widget), application_name().c_str());
    // Holding a reference past this handler tells WebKit that the answer comes later.
    auto* d = new ScriptDialog{webkit_script_dialog_ref(dialog)};
    auto* box = GTK_DIALOG(widget);
    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
        gtk_dialog_add_button(box, gtk_text("_OK"), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(box, GTK_RESPONSE_OK);
    } else {
        gtk_dialog_add_button(box, gtk_text("_Cancel"), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(box, gtk_text("_OK"), GTK_RESPONSE_OK);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
            // Typing an answer and pressing Return gives it.
            d->entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(d->entry), webkit_script_dialog_prompt_get_default_text(dialog));
            gtk_entry_set_activates_default(GTK_ENTRY(d->entry), TRUE);
            gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), d->entry,
                             FALSE, FALSE, 0);
            gtk_dialog_set_default_response(box, GTK_RESPONSE_OK);
        } else {
            // A stray Return must not confirm what the page asks.
            gtk_dialog_set_default_response(box, GTK_RESPONSE_CANCEL);
        }
    }
    g_signal_connect(widget, "response", G_CALLBACK(on_script_response), d);
    gtk_widget_show_all(widget);
    if (d->entry) gtk_widget_grab_focus(d->entry);
    // TRUE keeps WebKit from showing a dialog of its own for the same request.
    return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;  // WebKit denies the rest
    const char* shown = webkit_web_view_get_uri(view);
    if (may_notify(shown ? shown : "", editor_origin(view))) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

bool may_notify(std::string_view shown_url, std::string_view editor_origin) {
    return !editor_origin.empty() && origin_of(shown_url) == editor_origin;
}

void guard_page_requests(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace vondrel
