/*
 * Tells the shell's own pages whether GTK draws dark or light, as a data attribute on the root
 * element. The same script travels two ways: as a user script on the content manager for pages
 * loaded later, and evaluated in a view for the page it already shows. Changes of the GTK settings
 * trigger both, and both keep to addresses with the prefix stored on their object.
 */
#include "shell/page_theme.hpp"

#include <cmath>
#include <string>

namespace vondrel {

namespace {

constexpr const char* kScriptKey = "shell-theme-script";
// The address every page of the shell's own starts with, kept on the
// content manager and on each view.
constexpr const char* kOwnPagesKey = "shell-own-pages";

void keep_own_pages(GObject* owner, const std::string& page_scheme) {
    g_object_set_data_full(owner, kOwnPagesKey, g_strdup((page_scheme + "://localhost/").c_str()), g_free);
}

const char* own_pages(GObject* owner) {
    const auto* start = static_cast<const char*>(g_object_get_data(owner, kOwnPagesKey));
    return start ? start : "";
}

// Relative luminance from 0 (black) to 1 (white), alpha left out. Channels are made linear before
// weighting, so a grey of 0.5 gives about 0.21.
double luminance(const GdkRGBA& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}

std::string theme_script() {
    return std::string("document.documentElement && (document.documentElement.dataset.gtkTheme = \"") +
           (theme_is_dark() ? "dark" : "light") + "\");";
}

void replace_script(WebKitUserContentManager* content) {
    const std::string source = theme_script();
    const std::string pattern = std::string(own_pages(G_OBJECT(content))) + "*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    // The old script must leave the content manager before the new one is stored under the key,
    // since storing it releases the reference held on the old one. The first call finds none.
    if (auto* old = static_cast<WebKitUserScript*>(g_object_get_data(G_OBJECT(content), kScriptKey))) {
        webkit_user_content_manager_remove_script(content, old);
    }
    webkit_user_content_manager_add_script(content, script);
    // Kept to be taken out again at the next switch.
    g_object_set_data_full(G_OBJECT(content), kScriptKey, script,
                           [](gpointer p) { webkit_user_script_unref(static_cast<WebKitUserScript*>(p)); });
}

void on_theme_for_content(GtkSettings*, GParamSpec*, gpointer content) {
    replace_script(WEBKIT_USER_CONTENT_MANAGER(content));
}

void on_theme_for_view(GtkSettings*, GParamSpec*, gpointer view) {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
    const char* own = own_pages(G_OBJECT(view));
    // An empty prefix is ruled out first, because every address starts with it.
    if (!uri || !*own || !g_str_has_prefix(uri, own)) return;
    const std::string script = theme_script();
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Both the theme's name and the dark preference choose what GTK draws.
void on_theme_switch(GObject* owner, GCallback handler) {
    // The settings object is shared and can outlive the owner; connecting with the owner as object
    // ends the handler with it and also passes it as the handler's last argument.
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect_object(settings, "notify::gtk-theme-name", handler, owner, G_CONNECT_DEFAULT);
    g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme", handler, owner,
                            G_CONNECT_DEFAULT);
}

}  // namespace

bool theme_is_dark() {
    // A window's style as the theme alone gives it.
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_add_class(path, -1, GTK_STYLE_CLASS_BACKGROUND);
    // A context built from a widget path reads the theme without creating a window.
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_path(style, path);
    gtk_style_context_set_screen(style, gdk_screen_get_default());
    GdkRGBA* back = nullptr;
    GdkRGBA text{};
    gtk_style_context_get(style, GTK_STATE_FLAG_NORMAL, "background-color", &back, nullptr);
    gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &text);
    // Text brighter than its background means dark: white (1.0) on a grey of 0.2 (about 0.03).
    // With a fully transparent background or none, the text colour decides alone.
    const bool dark = back && back->alpha > 0 ? luminance(text) > luminance(*back) : luminance(text) > 0.5;
    if (back) gdk_rgba_free(back);
    g_object_unref(style);
    gtk_widget_path_unref(path);
    return dark;
}

void tell_pages_the_theme(WebKitUserContentManager* content, const std::string& page_scheme) {
    // The prefix has to be stored before the script is built, or its allow pattern would be a bare
    // "*".
    keep_own_pages(G_OBJECT(content), page_scheme);
    replace_script(content);
    on_theme_switch(G_OBJECT(content), G_CALLBACK(on_theme_for_content));
}

// Sets nothing at once: it only follows later switches, and a page's first value comes from the
// content manager's script.
void keep_page_theme(WebKitWebView* view, const std::string& page_scheme) {
    keep_own_pages(G_OBJECT(view), page_scheme);
    on_theme_switch(G_OBJECT(view), G_CALLBACK(on_theme_for_view));
}

}  // namespace vondrel
