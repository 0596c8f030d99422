#pragma once
#include <gtk/gtk.h>

namespace vondrel::test {

// Main thread: the first widget in `root`'s tree, `root` included and
// depth first, for which `is(widget)` holds; null if there is none.
template <typename Is>
GtkWidget* find_widget(GtkWidget* root, const Is& is) {
    if (is(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GtkWidget* hit = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* l = children; l && !hit; l = l->next) hit = find_widget(GTK_WIDGET(l->data), is);
    g_list_free(children);
    return hit;
}

}  // namespace vondrel::test
