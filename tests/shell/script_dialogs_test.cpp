// The page's alert() and confirm() in a real web view: titled with the app's
// name, not WebKit's "JavaScript - <address>"; a stray Return on confirm()
// answers false.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/main_thread.hpp"
#include "shell/page_requests.hpp"
#include "run_beside_main_loop.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

// Set by main() before the tests start; they use it inside run_on_main(), as GTK belongs to the
// main thread.
WebKitWebView* view = nullptr;

// The message dialog on screen, once there is one (main thread polls).
GtkWidget* wait_for_dialog() {
    // Sleeps at most 800 times 25 ms, about 20 seconds, then answers null. The sleep is on the
    // test thread, so the main loop stays free to show the dialog.
    for (int i = 0; i < 800; ++i) {
        GtkWidget* found = run_on_main([]() -> GtkWidget* {
            GList* all = gtk_window_list_toplevels();
            GtkWidget* hit = nullptr;
            for (GList* l = all; l; l = l->next) {
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                    hit = GTK_WIDGET(l->data);
                }
            }
            // Frees the list alone; the windows in it belong to GTK.
            g_list_free(all);
            return hit;
        });
        if (found) return found;
        std::this_thread::sleep_for(25ms);
    }
    return nullptr;
}

// The page's title, which the script sets to what confirm() answered.
std::string page_title() {
    return run_on_main([] {
        // Null while the page has no title. The text is copied on the main thread, because the
        // pointer belongs to the view.
        const char* t = webkit_web_view_get_title(view);
        return std::string(t ? t : "");
    });
}

}  // namespace

TEST(ScriptDialogs, TitledWithTheAppsNameAndConfirmDefaultsToCancel) {
    // Waits up to about 10 seconds for the title from main()'s HTML, so that no script runs before
    // that page is there.
    for (int i = 0; i < 400 && page_title() != "ready"; ++i) std::this_thread::sleep_for(25ms);
    ASSERT_EQ(page_title(), "ready");

    run_on_main([] {
        // setTimeout lets the evaluation finish before alert() blocks the page. The title changes
        // after the dialog is answered, which shows that the script went on.
        const char* script = "setTimeout(() => { alert('hello'); document.title = 'alerted'; })";
        webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    GtkWidget* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr) << "no dialog for alert()";
    EXPECT_STREQ(run_on_main([&] { return gtk_window_get_title(GTK_WINDOW(dialog)); }), "vondrel-test");
    run_on_main([&] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); });
    for (int i = 0; i < 400 && page_title() != "alerted"; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(page_title(), "alerted");

    run_on_main([] {
        const char* script = "setTimeout(() => { document.title = 'confirm: ' + confirm('Delete it?'); })";
        webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr) << "no dialog for confirm()";
    EXPECT_STREQ(run_on_main([&] { return gtk_window_get_title(GTK_WINDOW(dialog)); }), "vondrel-test");
    // Return activates the default response: the cancelling one.
    run_on_main([&] { gtk_window_activate_default(GTK_WINDOW(dialog)); });
    // Waits for any change of title rather than for the expected one, so a wrong "confirm: true"
    // ends the wait at once and appears in the comparison below.
    for (int i = 0; i < 400 && page_title() == "alerted"; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(page_title(), "confirm: false");
}

int main(int argc, char** argv) {
    test::start_gtk(argc, argv);
    // The name both dialogs are expected to carry as their title.
    g_set_application_name("vondrel-test");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // Done before the page loads, so that the view is set up by the time a script opens a dialog.
    guard_page_requests(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, "<title>ready</title>", "http://127.0.0.1:4321/");
    return test::run_tests_beside_main_loop();
}
