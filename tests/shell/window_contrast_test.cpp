// The window's own background under GTK's themes: the configured dark colour
// under the ordinary theme, the theme's own under a high-contrast one, so
// that the menu bar's labels stay readable (WCAG's 4.5:1 for text, and the
// 7:1 a high-contrast theme promises). The setup page inside learns the
// theme's lightness and matches the window around it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

#include <array>
#include <cstdio>

#include "shell/gtk_shell.hpp"
#include "shell/main_thread.hpp"
#include "find_widget.hpp"
#include "run_beside_main_loop.hpp"
#include "test_identity.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

GtkShell* shell = nullptr;

double luminance(double r, double g, double b) {
    auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct Reading {
    std::string error;
    int r = 0, g = 0, b = 0;  // the background behind the bar, 0-255
    double ratio = 0;         // of the first item's label on it
};

// Main thread: draws the window as it is on screen and reads the menu bar.
Reading read_bar() {
    Reading out;
    auto* window = GTK_WIDGET(gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default())));
    GtkWidget* bar = window ? test::find_widget(window, [](GtkWidget* w) { return GTK_IS_MENU_BAR(w); }) : nullptr;
    if (!bar) return {"no menu bar"};
    GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* label = items ? gtk_bin_get_child(GTK_BIN(items->data)) : nullptr;
    g_list_free(items);
    if (!label) return {"no menu item"};

    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GtkAllocation at;
    gtk_widget_get_allocation(bar, &at);
    // The bar's right end holds no item: the background shows there.
    const int x = at.x + at.width - 4;
    const int y = at.y + at.height / 2;
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const guint32 pixel = reinterpret_cast<const guint32*>(row)[x];
    cairo_surface_destroy(surface);
    out.r = (pixel >> 16) & 0xff;
    out.g = (pixel >> 8) & 0xff;
    out.b = pixel & 0xff;

    GdkRGBA text;
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
    out.ratio = contrast(luminance(text.red, text.green, text.blue),
                         luminance(out.r / 255.0, out.g / 255.0, out.b / 255.0));
    return out;
}

// Test thread: the value of `script` in the main window's page, as text.
std::string page_value(const std::string& script) {
    using Answer = std::promise<std::string>;
    auto answer = std::make_shared<Answer>();
    auto value = answer->get_future();
    run_on_main([&] {
        auto* window = GTK_WIDGET(gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default())));
        GtkWidget* found =
            window ? test::find_widget(window, [](GtkWidget* w) { return WEBKIT_IS_WEB_VIEW(w); }) : nullptr;
        WebKitWebView* view = found ? WEBKIT_WEB_VIEW(found) : nullptr;
        if (!view) return answer->set_value("<no web view>");
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Answer>> keep(static_cast<std::shared_ptr<Answer>*>(data));
                GError* error = nullptr;
                JSCValue* out = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!out) {
                    (*keep)->set_value(std::string("<error: ") + (error ? error->message : "?") + ">");
                    g_clear_error(&error);
                    return;
                }
                char* text = jsc_value_to_string(out);
                (*keep)->set_value(text ? text : "");
                g_free(text);
                g_object_unref(out);
            },
            new std::shared_ptr<Answer>(answer));
    });
    if (value.wait_for(10s) != std::future_status::ready) return "<no answer>";
    return value.get();
}

// Test thread: the page's background, as the page computes it.
std::array<int, 3> page_background() {
    const std::string rgb = page_value("getComputedStyle(document.body).backgroundColor");
    std::array<int, 3> out{-1, -1, -1};
    std::sscanf(rgb.c_str(), "rgb(%d, %d, %d)", &out[0], &out[1], &out[2]);
    return out;
}

double contrast_of(const std::array<int, 3>& a, int r, int g, int b) {
    return contrast(luminance(a[0] / 255.0, a[1] / 255.0, a[2] / 255.0), luminance(r / 255.0, g / 255.0, b / 255.0));
}

bool page_ready() {
    for (int i = 0; i < 100; ++i) {
        if (page_value("document.readyState") == "complete") return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Main thread: the theme as the desktop sets it (the setting) or as a user
// forces it (GTK_THEME, which GTK reads whenever the theme is loaded again).
void use_theme(const char* setting, const char* variable) {
    if (variable) g_setenv("GTK_THEME", variable, TRUE);
    else g_unsetenv("GTK_THEME");
    // Set twice so that GTK loads the theme again even when the name stays.
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Default", nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", setting, nullptr);
}

}  // namespace

TEST(WindowContrast, TheMenuBarStaysReadableUnderEveryTheme) {
    ASSERT_TRUE(shell->set_menu({MenuEntry{MenuEntry::Kind::Submenu, {}, "Songs", {}, {}},
                                 MenuEntry{MenuEntry::Kind::Submenu, {}, "Help", {}, {}}}));
    ASSERT_TRUE(page_ready());
    struct Row {
        const char* setting;
        const char* variable;  // GTK_THEME, or none
        bool configured_colour;  // the shell paints #141519 itself
        double least;
        const char* lightness;  // what the page is told of the theme
    };
    // The shell prefers a theme's dark variant: Adwaita is drawn dark, and
    // HighContrast, which has none, stays light.
    const Row rows[] = {
        {"Adwaita", nullptr, true, 4.5, "dark"},
        {"HighContrast", nullptr, false, 7, "light"},
        {"HighContrastInverse", nullptr, false, 7, "dark"},
        {"Adwaita", "HighContrast", false, 7, "light"},
        {"Adwaita", "HighContrastInverse", false, 7, "dark"},
        {"Adwaita", nullptr, true, 4.5, "dark"},  // and back again
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.setting) + " GTK_THEME=" + (row.variable ? row.variable : "-"));
        run_on_main([&] { use_theme(row.setting, row.variable); });
        std::this_thread::sleep_for(200ms);  // restyle and redraw
        Reading seen = run_on_main([] { return read_bar(); });
        ASSERT_EQ(seen.error, "");
        EXPECT_EQ(seen.r == 20 && seen.g == 21 && seen.b == 25, row.configured_colour)
            << "background " << seen.r << "," << seen.g << "," << seen.b;
        EXPECT_GE(seen.ratio, row.least);
        // The page shown meanwhile follows the switch: its background is of
        // the same lightness as the window's around it.
        EXPECT_EQ(page_value("document.documentElement.dataset.gtkTheme"), row.lightness);
        const auto page = page_background();
        EXPECT_LT(contrast_of(page, seen.r, seen.g, seen.b), 3)
            << "page " << page[0] << "," << page[1] << "," << page[2] << " in a window of " << seen.r << ","
            << seen.g << "," << seen.b;
    }
}

TEST(WindowContrast, APageLoadedUnderALightHighContrastThemeStartsLight) {
    run_on_main([] { use_theme("HighContrast", nullptr); });
    ASSERT_TRUE(shell->window("main")->navigate("vondrel://localhost/index.html"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(page_ready());
    EXPECT_EQ(page_value("document.documentElement.dataset.gtkTheme"), "light");
    EXPECT_EQ(page_background(), (std::array<int, 3>{255, 255, 255}));
    run_on_main([] { use_theme("Adwaita", nullptr); });
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_unsetenv("GTK_THEME");
    WindowOptions main = test::test_main_window();
    main.r = 20;
    main.g = 21;
    main.b = 25;
    char* args[] = {argv[0], nullptr};
    GtkShell gtk_shell(test::shell_identity("com.quorlane.vondrel.tests.contrast"), {main}, 1, args);
    shell = &gtk_shell;
    return test::run_tests_in_shell(gtk_shell, {});
}
