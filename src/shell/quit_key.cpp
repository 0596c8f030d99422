/*
 * Registers an application action whose handler asks each window to close, and binds a key to it.
 */
#include "shell/quit_key.hpp"

#include "core/gobject_ptr.hpp"

namespace vondrel {

namespace {

void close_windows(GSimpleAction*, GVariant*, gpointer data) {
    auto* app = GTK_APPLICATION(data);
    // Closing one may destroy it and change the list: close a copy.
    GList* windows = g_list_copy(gtk_application_get_windows(app));
    for (GList* w = windows; w; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
    g_list_free(windows);
}

}  // namespace

void add_quit_key(GtkApplication* app) {
    // A repeated call changes nothing: the first action and accelerator stay.
    if (g_action_map_lookup_action(G_ACTION_MAP(app), kQuitAction)) return;
    GObjectPtr<GSimpleAction> action(g_simple_action_new(kQuitAction, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(close_windows), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
    const char* accels[] = {"<Primary>q", nullptr};
    // "app." selects the application's action map; the rest must match kQuitAction, or the key
    // activates nothing.
    gtk_application_set_accels_for_action(app, "app.quit", accels);
}

}  // namespace vondrel
