// What the window's menu bar, its pop-up menus and the tray icon's menu
// share: the actions of the window roles (Minimize, Close Window, Zoom...)
// and how an item of the menu model becomes a GTK menu item.
#pragma once

#include <gtk/gtk.h>

#include "shell/menu_model.h"

namespace quorvin {

// Any thread. Whether `role` acts on a window: Hide, Minimize, Close Window,
// Zoom, Toggle Full Screen and Bring All to Front.
bool is_window_role(MenuRole role);

// Main thread. Does to `window` what the window role `role` does; nothing
// for any other role.
void perform_window_role(MenuRole role, GtkWindow* window);

// Where a menu is shown, which decides how an icon item is made.
enum class MenuHost {
  // Inside a window (menu bar, pop-up): the icon goes beside a label that
  // still shows the item's key equivalent.
  Window,
  // A tray icon's menu: tray hosts draw it themselves from what the item
  // exports, and the exporter only takes icons from image menu items.
  Tray,
};

// Main thread. The new (floating) widget of a separator, check, icon or
// plain item. An icon shows only when it has pixels (Image::has_pixels);
// otherwise the item is a plain one. The caller sets it up further (state,
// sensitivity, submenu, action).
GtkWidget* new_menu_item_widget(const MenuItem& item, MenuHost host);

}  // namespace quorvin
