/*
 * Builds a message box without a parent window, attaches it to the application and returns at
 * once; the response handler later destroys it, which lets the application end.
 */
#include "shell/web_start_notice.hpp"

namespace vondrel {

namespace {

// The response code is ignored: the Close button and closing the box from its title bar both end
// here.
void on_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

}  // namespace

void show_web_start_notice(GtkApplication* app, const std::string& name) {
    const std::string headline = name + " couldn't show its window.";
    const std::string details =
        "The part of " + name +
        " that draws its window stopped each time it started, for example because memory ran out, the graphics "
        "driver failed or the system refused its sandbox. Details are on standard error. Start " +
        name + " again to retry.";
    // The text goes in through "%s" because GTK reads this argument as a printf format, and a
    // percent sign in `name` would otherwise be taken as a directive.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CLOSE);
    // The application lives as long as its windows: this one is its last.
    gtk_window_set_application(GTK_WINDOW(dialog), app);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    gtk_widget_show_all(dialog);
}

}  // namespace vondrel
