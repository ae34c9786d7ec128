/*
 * Builds a GTK menu from the menu model and routes its activated items to the tray's callbacks or
 * to a window. Building recurses through submenus; each item that is neither a separator nor a
 * submenu gets its own record of id and role, and these records share one set of callbacks. On
 * activation the role decides: quit, report the id, or act on the window active at that moment.
 */
#include "shell/gtk/gtk_tray_menu.h"

#include <memory>

#include "shell/gtk/menu_items.h"

namespace quorvin {
namespace {

struct ItemAction {
  std::string id;
  MenuRole role;
  std::shared_ptr<TrayMenuActions> actions;
};

// Null without a default GtkApplication or an active window; a window role then does nothing.
GtkWindow* active_window() {
  GApplication* application = g_application_get_default();
  if (!application || !GTK_IS_APPLICATION(application)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

bool acts_without_window(MenuRole role) { return role == MenuRole::None || role == MenuRole::Quit; }

void handle_activate(GtkMenuItem*, gpointer data) {
  const auto& action = *static_cast<ItemAction*>(data);
  if (action.role == MenuRole::Quit) {
    if (action.actions->quit) action.actions->quit();
  } else if (action.role == MenuRole::None) {
    if (action.actions->item_activated) action.actions->item_activated(action.id);
  } else if (GtkWindow* window = active_window()) {
    perform_window_role(action.role, window);
  }
}

GtkWidget* build_menu(const std::vector<MenuItem>& items, const std::shared_ptr<TrayMenuActions>& actions);

GtkWidget* build_item(const MenuItem& item, const std::shared_ptr<TrayMenuActions>& actions) {
  GtkWidget* widget = new_menu_item_widget(item, MenuHost::Tray);
  if (item.role == MenuRole::Separator) return widget;
  // Must precede the connection below: changing the state emits "activate", which would report a
  // click nobody made.
  if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
  // Other roles are greyed out even if the model enables them; a submenu's item only has to open.
  const bool usable = acts_without_window(item.role) || is_window_role(item.role) || item.is_submenu;
  gtk_widget_set_sensitive(widget, item.enabled && usable);
  if (item.is_submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(item.submenu, actions));
    return widget;
  }
  // "activate" follows the check item's own toggle, so a page reading the
  // state after the event sees the new one.
  auto* action = new ItemAction{item.id, item.role, actions};
  // The connection owns `action` and deletes it when the handler goes, at the latest with the
  // widget.
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(handle_activate), action,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags{});
  return widget;
}

GtkWidget* build_menu(const std::vector<MenuItem>& items, const std::shared_ptr<TrayMenuActions>& actions) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(item, actions));
  return menu;
}

}  // namespace

gobject_ptr<GtkWidget> build_gtk_tray_menu(const Menu& menu, TrayMenuActions actions) {
  GtkWidget* widget = build_menu(menu.items, std::make_shared<TrayMenuActions>(std::move(actions)));
  // Sinking turns the new menu's floating reference into the one `owned` releases.
  gobject_ptr<GtkWidget> owned(GTK_WIDGET(g_object_ref_sink(widget)));
  // The exported menu mirrors widget visibility: hidden items are not sent.
  gtk_widget_show_all(widget);
  return owned;
}

}  // namespace quorvin
