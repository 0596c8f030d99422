/*
 * Turns the menu model into a GMenu whose items name "app." actions, creating those actions and
 * their accelerators on the application along the way. Choosing an item or pressing its
 * accelerator activates the action, which passes the item's id to the callback. Actions and
 * accelerators belong to the application, not the menu, so they remain when a later entry makes
 * the build fail.
 */
#include "shell/menu_bar.hpp"

#include "core/gobject_ptr.hpp"

namespace vondrel {

namespace {

// Owned by the signal connection: the destroy notify in ensure_action deletes it when the handler
// goes away.
struct ActionTarget {
    std::string id;
    MenuActivated activated;
};

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
    auto* target = static_cast<ActionTarget*>(data);
    if (target->activated) target->activated(target->id);
}

bool valid_action_name(const std::string& id) {
    return !id.empty() && g_action_name_is_valid(id.c_str());
}

// Safe to repeat for the same id: an action already on the application stays, with the callback it
// was first given, and only its accelerators are replaced.
Status ensure_action(GtkApplication* app, const MenuEntry& item, const MenuActivated& activated) {
    if (!valid_action_name(item.id)) return fail("invalid menu item id \"" + item.id + "\"");
    if (!g_action_map_lookup_action(G_ACTION_MAP(app), item.id.c_str())) {
        GObjectPtr<GSimpleAction> action(g_simple_action_new(item.id.c_str(), nullptr));
        g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_activate),
                              new ActionTarget{item.id, activated},
                              [](gpointer p, GClosure*) { delete static_cast<ActionTarget*>(p); },
                              GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
    }
    std::string detailed = "app." + item.id;
    // With no accelerator the list is empty, which clears one set by an earlier build.
    const char* accels[] = {item.accelerator.empty() ? nullptr : item.accelerator.c_str(), nullptr};
    if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
        // GTK reports an unparsable accelerator only by leaving the key at 0.
        if (key == 0) return fail("invalid accelerator \"" + item.accelerator + "\"");
    }
    gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
    return {};
}

// Fills `menu` with `entries`; separators split it into sections.
Status fill(GtkApplication* app, GMenu* menu, const std::vector<MenuEntry>& entries,
            const MenuActivated& activated) {
    GObjectPtr<GMenu> section(g_menu_new());
    // Empty sections are dropped, so Item, Separator, Separator, Item gives two sections and a
    // leading separator adds none.
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
        }
        section.reset(g_menu_new());
    };
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                close_section();
                break;
            case MenuEntry::Kind::Item: {
                if (auto s = ensure_action(app, entry, activated); !s) return s;
                std::string detailed = "app." + entry.id;
                GObjectPtr<GMenuItem> menu_item(g_menu_item_new(entry.label.c_str(), detailed.c_str()));
                if (!entry.accelerator.empty()) {
                    g_menu_item_set_attribute(menu_item.get(), "accel", "s", entry.accelerator.c_str());
                }
                g_menu_append_item(section.get(), menu_item.get());
                break;
            }
            case MenuEntry::Kind::Submenu: {
                GObjectPtr<GMenu> sub(g_menu_new());
                if (auto s = fill(app, sub.get(), entry.children, activated); !s) return s;
                g_menu_append_submenu(section.get(), entry.label.c_str(), G_MENU_MODEL(sub.get()));
                break;
            }
        }
    }
    // No separator follows the last entries, so their section is closed here.
    close_section();
    return {};
}

}  // namespace

// On success the caller owns the returned reference and must unref it once the windows have the
// menu.
Result<GMenuModel*> build_menu_bar(GtkApplication* app, const MenuModel& model, const MenuActivated& activated) {
    GObjectPtr<GMenu> bar(g_menu_new());
    // Top-level submenus go straight into the bar, not into a section.
    for (const auto& entry : model) {
        if (entry.kind != MenuEntry::Kind::Submenu) return fail("the menu bar holds only submenus");
        GObjectPtr<GMenu> sub(g_menu_new());
        if (auto s = fill(app, sub.get(), entry.children, activated); !s) return fail(s.error());
        g_menu_append_submenu(bar.get(), entry.label.c_str(), G_MENU_MODEL(sub.get()));
    }
    return G_MENU_MODEL(bar.release());
}

}  // namespace vondrel
