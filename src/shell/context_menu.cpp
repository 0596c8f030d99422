/*
 * Cuts WebKit's proposed context menu down to an allow list just before it is shown.
 * guard_context_menu hooks the view's signal, whose handler filters the menu in place and
 * suppresses it if nothing remains. The filter works from the inside out: submenus are filtered
 * first, emptied ones are removed with their parent item, and separators are tidied last, once the
 * remaining neighbours are known.
 */
#include "shell/context_menu.hpp"

#include <cstring>
#include <vector>

namespace vondrel {

namespace {

bool kept(WebKitContextMenuAction action, bool inspector) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators, and submenus judged by their items
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
            return true;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return inspector;
        // Whatever is not listed goes, including custom items and actions that a later WebKit may
        // add.
        default:
            return false;
    }
}

// Whose submenu is the system's own (input methods, Unicode control
// characters), kept whole.
bool whole(WebKitContextMenuAction action) {
    return action == WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS || action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE;
}

// Drops leading, doubled and trailing separators. With S for a separator, "S Copy S S Paste S"
// becomes "Copy S Paste": the first and third S follow a separator or the start, and the last one
// is still in last_separator when the loop ends.
void tidy_separators(WebKitContextMenu* menu) {
    // Items are collected first because removing one during the walk would change the list being
    // walked.
    std::vector<WebKitContextMenuItem*> drop;
    bool previous_was_separator = true;  // a separator first is dropped
    WebKitContextMenuItem* last_separator = nullptr;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_was_separator) {
            drop.push_back(item);
            continue;
        }
        previous_was_separator = separator;
        last_separator = separator ? item : nullptr;
    }
    if (last_separator) drop.push_back(last_separator);
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
}

}  // namespace

bool inspector_enabled(const std::string& variable) {
    const char* value = variable.empty() ? nullptr : g_getenv(variable.c_str());
    // Only the exact text "1" counts; "true" or "01" leaves the inspector off, as does an empty
    // variable name.
    return value && std::strcmp(value, "1") == 0;
}

void filter_context_menu(WebKitContextMenu* menu, bool inspector) {
    std::vector<WebKitContextMenuItem*> drop;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        auto action = webkit_context_menu_item_get_stock_action(item);
        if (!kept(action, inspector)) {
            drop.push_back(item);
            continue;
        }
        WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item);
        if (sub && !whole(action)) {
            filter_context_menu(sub, inspector);
            // The recursive call has already tidied the submenu, so one that held nothing but
            // separators counts as empty here.
            if (webkit_context_menu_get_n_items(sub) == 0) drop.push_back(item);
        }
    }
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
    tidy_separators(menu);
}

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer inspector) {
    filter_context_menu(menu, GPOINTER_TO_INT(inspector) != 0);
    // Returning TRUE tells WebKit not to show the menu.
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
}

}  // namespace

void guard_context_menu(WebKitWebView* view, bool inspector) {
    // The flag travels inside the user data pointer itself, so there is nothing to free when the
    // view goes away.
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), GINT_TO_POINTER(inspector ? 1 : 0));
}

}  // namespace vondrel
