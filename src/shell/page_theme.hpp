#pragma once
// Tells the shell's own pages whether GTK's theme is light or dark, which
// WebKit does not: it reports prefers-color-scheme from a "-dark" theme name
// or the prefer-dark setting only, so a light high-contrast theme and its
// inverse look the same to a page. The page's root element carries
// data-gtk-theme="light" or "dark", set before the page's own styles and
// scripts run and kept up to date as the theme changes. Pages from anywhere
// else (the editor) are left alone.
#include <webkit2/webkit2.h>

#include <string>

namespace vondrel {

// Main thread: whether GTK's current theme draws windows dark (their text
// lighter than their background).
bool theme_is_dark();

// Main thread: every page of the shell's own origin
// (<page_scheme>://localhost) loaded with `content` starts with the theme's
// lightness on its root element.
void tell_pages_the_theme(WebKitUserContentManager* content, const std::string& page_scheme);

// Main thread: the page `view` shows, when it is one of the shell's own,
// learns of theme switches while it stays.
void keep_page_theme(WebKitWebView* view, const std::string& page_scheme);

}  // namespace vondrel
