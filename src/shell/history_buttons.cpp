/*
 * Hooks one window's web view so that mouse and keyboard history requests become WebKit back and
 * forward calls. The handlers run ahead of the view's own: TRUE ends the event there, FALSE lets
 * the page have it.
 */
#include "shell/history_buttons.hpp"

namespace vondrel {

namespace {

constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    if (event->button == kBackButton) {
        webkit_web_view_go_back(view);
        return TRUE;
    }
    if (event->button == kForwardButton) {
        webkit_web_view_go_forward(view);
        return TRUE;
    }
    return FALSE;
}

gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    // The mask drops lock keys, so Alt+Left still works with Num Lock on. The exact comparison
    // leaves Ctrl+Alt+Left to the page.
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    const bool alt = mods == GDK_MOD1_MASK;
    if ((alt && event->keyval == GDK_KEY_Left) || (!mods && event->keyval == GDK_KEY_Back)) {
        webkit_web_view_go_back(view);
        return TRUE;
    }
    if ((alt && event->keyval == GDK_KEY_Right) || (!mods && event->keyval == GDK_KEY_Forward)) {
        webkit_web_view_go_forward(view);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void take_history_buttons(WebKitWebView* view) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
}

}  // namespace vondrel
