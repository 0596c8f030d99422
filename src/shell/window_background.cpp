/*
 * Gives a window its configured background colour through a CSS provider of its own, and steps
 * back when a high-contrast theme is active. The colour rule is built once and kept in a Painter
 * attached to the window. Each change of the theme name in GTK's settings looks that Painter up
 * again and reloads the provider with either the rule or nothing.
 */
#include "shell/window_background.hpp"

#include <string>

namespace vondrel {

namespace {

constexpr const char* kStyleClass = "shell-main";
constexpr const char* kPainterKey = "shell-background";

struct Painter {
    GtkCssProvider* css;
    std::string rule;  // the configured colour as a style rule
};

void repaint(Painter* painter) {
    const bool theme_paints = is_high_contrast_theme(current_theme_name());
    // Loading replaces what the provider held before, so an empty sheet takes the colour away and
    // lets the theme's own background show.
    gtk_css_provider_load_from_data(painter->css, theme_paints ? "" : painter->rule.c_str(), -1, nullptr);
}

void on_theme_changed(GtkSettings*, GParamSpec*, gpointer window) {
    if (auto* painter = static_cast<Painter*>(g_object_get_data(G_OBJECT(window), kPainterKey))) repaint(painter);
}

void forget(gpointer data) {
    auto* painter = static_cast<Painter*>(data);
    g_object_unref(painter->css);
    delete painter;
}

}  // namespace

bool is_high_contrast_theme(std::string_view name) {
    // Cuts off a variant, so "HighContrast:dark" is compared as "HighContrast"; without a colon,
    // find gives npos and the whole name stays.
    name = name.substr(0, name.find(':'));
    return name.find("HighContrast") != std::string_view::npos;
}

std::string current_theme_name() {
    // GTK lets this variable override the theme setting, so it is asked first; an empty value
    // counts as unset.
    const char* forced = g_getenv("GTK_THEME");
    if (forced && *forced) return forced;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

void apply_window_background(GtkWidget* window, const WindowOptions& options) {
    auto* painter = new Painter{gtk_css_provider_new(), {}};
    char rule[160];
    g_snprintf(rule, sizeof rule, "window.%s { background-color: rgba(%u,%u,%u,%f); }", kStyleClass, options.r,
               options.g, options.b, options.a / 255.0);
    painter->rule = rule;
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    gtk_style_context_add_class(style, kStyleClass);
    // A provider added to one style context applies to that widget alone, so the window's children
    // keep their own look.
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(painter->css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    repaint(painter);
    // The painter lives as long as the window; the handler goes with it.
    g_object_set_data_full(G_OBJECT(window), kPainterKey, painter, forget);
    g_signal_connect_object(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed),
                            window, G_CONNECT_DEFAULT);
}

}  // namespace vondrel
