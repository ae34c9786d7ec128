// A tray icon's menu as a GtkMenu. Unlike the window's menu bar, the items
// of the top level are shown as they are, and no window is at hand: the
// items a page made report their id, Quit quits, the window items act on
// the application's active window, and the rest (editing, About) have
// nothing to act on and are shown disabled.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/glib_ptr.h"
#include "shell/menu_model.h"

namespace quorvin {

struct TrayMenuActions {
  std::function<void(const std::string& item_id)> item_activated;
  std::function<void()> quit;
};

// Main thread. A new menu, shown and with its floating reference sunk into
// the pointer returned; the caller destroys it with gtk_widget_destroy
// before letting it go.
gobject_ptr<GtkWidget> build_gtk_tray_menu(const Menu& menu, TrayMenuActions actions);

}  // namespace quorvin
