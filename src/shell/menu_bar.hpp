#pragma once
// Installs a MenuModel as the application's menu bar. Every item is the
// action app.<id>; actions stay when a rebuilt menu replaces the model.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/shell.hpp"

namespace vondrel {

using MenuActivated = std::function<void(const std::string& id)>;

// Main thread only. Builds the menu model for `model`, registering the
// actions and accelerators on `app`; `activated` is called for every item
// chosen. The caller owns the returned reference.
Result<GMenuModel*> build_menu_bar(GtkApplication* app, const MenuModel& model, const MenuActivated& activated);

}  // namespace vondrel
