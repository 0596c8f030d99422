#pragma once
// The background the shell paints behind a window's menu bar and web view:
// the window's configured colour, except under a high-contrast GTK theme,
// where the theme paints the window itself so that the menu bar's labels
// keep the contrast the theme gives them. Follows theme switches while the
// window lives.
#include <gtk/gtk.h>

#include <string_view>

#include "shell/window_options.hpp"

namespace vondrel {

// Whether a GTK theme name ("HighContrast", "HighContrastInverse", or
// GTK_THEME's "name:variant") names a high-contrast theme.
bool is_high_contrast_theme(std::string_view name);

// The theme GTK draws with: GTK_THEME when set, else the gtk-theme-name
// setting.
std::string current_theme_name();

// Main thread only: paints `window` in the configured colour of `options`
// while the theme is not a high-contrast one.
void apply_window_background(GtkWidget* window, const WindowOptions& options);

}  // namespace vondrel
