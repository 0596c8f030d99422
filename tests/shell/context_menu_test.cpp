// The web view's context menu through the shell's filter, right-clicked for
// real on a link, an image, a text field and empty space: what a text field
// needs stays, nothing of a browser does; the inspector only when asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "shell/context_menu.hpp"
#include "shell/main_thread.hpp"
#include "run_beside_main_loop.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

using Actions = std::set<WebKitContextMenuAction>;

// Both sets come from one menu in one signal, so a test can show that its click hit the right
// thing and, for that same click, what the filter left.
struct Seen {
    Actions before, after;
};

// Shared by the GTK main thread, which writes the results in its signal handlers, and the test
// thread, which waits for them. `mutex` guards `seen` and `loaded`; `changed` announces either
// one, so each wait needs its own predicate.
struct World {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool inspector = false;  // main thread
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Seen> seen;
    bool loaded = false;
};
World world;

// Absolute positions and a zero margin make the click targets predictable: the link spans x 10 to
// 210 and y 10 to 70, so (100, 40) falls inside it, while (500, 400) lies clear of all three
// elements.
const char* kPage = R"(<!doctype html><html><body style="margin:0">
<a href="https://example.com/" style="position:absolute;left:10px;top:10px;width:200px;height:60px;display:block">link</a>
<img src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"
     style="position:absolute;left:10px;top:100px;width:100px;height:100px">
<input id="field" value="some text" style="position:absolute;left:10px;top:230px;width:200px;height:40px">
</body></html>)";

// Flattens the menu and its submenus into one set, so order, nesting and duplicates are lost and
// separators never count.
Actions actions_of(WebKitContextMenu* menu) {
    Actions out;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        auto action = webkit_context_menu_item_get_stock_action(item);
        // Recorded before the submenu is looked at, so an item that opens a submenu counts itself,
        // and the two system submenus still show up although their contents are skipped.
        out.insert(action);
        // The input methods' and Unicode submenus are the system's own items.
        if (action == WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS || action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) continue;
        if (auto* sub = webkit_context_menu_item_get_submenu(item)) out.merge(actions_of(sub));
    }
    return out;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    Seen seen;
    // Must be read before the filter runs, because the filter changes this same menu in place.
    seen.before = actions_of(menu);
    filter_context_menu(menu, world.inspector);
    seen.after = actions_of(menu);
    {
        // Held only to publish the result; the waiting test thread can then take the mutex as soon
        // as it is notified.
        std::lock_guard lock(world.mutex);
        world.seen = seen;
    }
    world.changed.notify_all();
    return TRUE;  // never on screen: the test only reads it
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    {
        std::lock_guard lock(world.mutex);
        world.loaded = true;
    }
    world.changed.notify_all();
}

// Right-clicks the page at (x, y) and returns the menu WebKit built there.
std::optional<Seen> right_click(int x, int y, bool inspector) {
    // The origin is asked for at each click, so the coordinates hold even if the window manager
    // did not honour the requested position.
    auto [ox, oy] = run_on_main([] {
        world.inspector = false;
        gint rx = 0, ry = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(world.view)), &rx, &ry);
        return std::pair{rx, ry};
    });
    // Set on the main thread, where the signal handler reads it, and finished before the click is
    // sent.
    run_on_main([&] { world.inspector = inspector; });
    {
        std::lock_guard lock(world.mutex);
        // Without this, the wait below would be satisfied at once by the menu of the previous
        // click. It has to come before the new click, or it could erase that click's result.
        world.seen.reset();
    }
    // xdotool takes screen coordinates, so the view's origin is added: with an origin of (5, 30),
    // the page point (100, 40) becomes "mousemove 105 70". Button 3 is the right one.
    std::string command = "xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 3";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::unique_lock lock(world.mutex);
    // On a timeout `seen` is still empty, and the caller reports the missing menu.
    world.changed.wait_for(lock, 20s, [] { return world.seen.has_value(); });
    return world.seen;
}

// Checked only for the text field, where other items may rightly remain; the other targets are
// compared with an exact set instead.
constexpr WebKitContextMenuAction kBrowserActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
};

}  // namespace

TEST(ContextMenu, KeepsWhatTextNeedsAndNothingOfABrowser) {
    {
        std::unique_lock lock(world.mutex);
        // The load may finish before this wait begins; the `loaded` flag keeps that notification
        // from being lost.
        ASSERT_TRUE(world.changed.wait_for(lock, 30s, [] { return world.loaded; })) << "the page never loaded";
    }
    struct Row {
        const char* where;
        int x, y;
        bool inspector;
        WebKitContextMenuAction proof;  // in WebKit's own menu there: the click hit it
        Actions kept;                   // exactly what is left
    };
    // The last two rows click the same point and differ only in the inspector flag, so a
    // difference in what is left comes from that flag.
    const Row rows[] = {
        {"a link", 100, 40, false, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, {}},
        {"an image", 60, 150, false, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, {}},
        {"empty space", 500, 400, false, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, {}},
        {"empty space, inspector on", 500, 400, true, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
         {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
    };
    for (const auto& row : rows) {
        auto seen = right_click(row.x, row.y, row.inspector);
        // Must stop the test here, since the next lines dereference `seen`.
        ASSERT_TRUE(seen) << row.where << ": no context menu";
        EXPECT_TRUE(seen->before.contains(row.proof)) << row.where << ": the click missed it";
        EXPECT_EQ(seen->after, row.kept) << row.where;
    }

    // A text field: its editing items stay, the browser's go.
    auto field = right_click(100, 250, false);
    ASSERT_TRUE(field) << "a text field: no context menu";
    for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}) {
        EXPECT_TRUE(field->after.contains(action)) << "a text field lost action " << action;
    }
    // Shows that the click landed in the editable field: Paste was in WebKit's own menu and was
    // not added by the filter.
    EXPECT_TRUE(field->before.contains(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
    for (auto action : kBrowserActions) EXPECT_FALSE(field->after.contains(action)) << "action " << action;
    EXPECT_FALSE(field->after.contains(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
}

int main(int argc, char** argv) {
    test::start_gtk(argc, argv);
    world.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Large enough for the page point (500, 400) to lie inside the view.
    gtk_window_set_default_size(GTK_WINDOW(world.window), 800, 600);
    gtk_window_move(GTK_WINDOW(world.window), 0, 0);
    world.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // WebKit offers "Inspect Element" only with the developer extras on.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(world.view), TRUE);
    // Both handlers are connected before the page is loaded, so the finished event cannot be
    // missed.
    g_signal_connect(world.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(world.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(world.window), GTK_WIDGET(world.view));
    gtk_widget_show_all(world.window);
    webkit_web_view_load_html(world.view, kPage, "http://127.0.0.1/");
    return test::run_tests_beside_main_loop();
}
