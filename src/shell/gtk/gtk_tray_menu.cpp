#include "shell/gtk/gtk_tray_menu.h"

#include <memory>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

struct ItemAction {
  std::string id;
  MenuRole role;
  std::shared_ptr<TrayMenuActions> actions;
};

GtkWindow* active_window() {
  GApplication* application = g_application_get_default();
  if (!application || !GTK_IS_APPLICATION(application)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

bool acts_without_window(MenuRole role) { return role == MenuRole::None || role == MenuRole::Quit; }

bool acts_on_window(MenuRole role) {
  switch (role) {
    case MenuRole::Hide:
    case MenuRole::Minimize:
    case MenuRole::CloseWindow:
    case MenuRole::Zoom:
    case MenuRole::ToggleFullScreen:
    case MenuRole::BringAllToFront:
      return true;
    default:
      return false;
  }
}

void act_on_window(MenuRole role, GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  switch (role) {
    case MenuRole::Hide:
    case MenuRole::Minimize:
      return gtk_window_iconify(window);
    case MenuRole::CloseWindow:
      return gtk_window_close(window);
    case MenuRole::Zoom:
      return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    case MenuRole::ToggleFullScreen:
      return (state & GDK_WINDOW_STATE_FULLSCREEN) ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
    case MenuRole::BringAllToFront:
      return gtk_window_present(window);
    default:
      return;
  }
}

void handle_activate(GtkMenuItem*, gpointer data) {
  const auto& action = *static_cast<ItemAction*>(data);
  if (action.role == MenuRole::Quit) {
    if (action.actions->quit) action.actions->quit();
  } else if (action.role == MenuRole::None) {
    if (action.actions->item_activated) action.actions->item_activated(action.id);
  } else if (GtkWindow* window = active_window()) {
    act_on_window(action.role, window);
  }
}

GtkWidget* build_menu(const std::vector<MenuItem>& items, const std::shared_ptr<TrayMenuActions>& actions);

// An item with `icon` before its label. Tray hosts draw the menu themselves
// from what the item exports, and the exporter only takes icons from image
// menu items, deprecated as they are.
GtkWidget* new_icon_item(const std::string& label, const Image& icon) {
  constexpr int kIconSize = 16;  // logical pixels, the size of menu icons here
  gbytes_ptr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = gobject_ptr<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4));
  if (icon.width != kIconSize || icon.height != kIconSize) {
    pixbuf = gobject_ptr<GdkPixbuf>(gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* widget = gtk_image_menu_item_new_with_label(label.c_str());
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), gtk_image_new_from_pixbuf(pixbuf.get()));
  gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return widget;
}

bool has_pixels(const std::shared_ptr<const Image>& icon) { return icon && icon->has_pixels(); }

GtkWidget* build_item(const MenuItem& item, const std::shared_ptr<TrayMenuActions>& actions) {
  if (item.role == MenuRole::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = item.checked            ? gtk_check_menu_item_new_with_label(item.label.c_str())
                      : has_pixels(item.icon) ? new_icon_item(item.label, *item.icon)
                                              : gtk_menu_item_new_with_label(item.label.c_str());
  if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
  const bool usable = acts_without_window(item.role) || acts_on_window(item.role) || item.is_submenu;
  gtk_widget_set_sensitive(widget, item.enabled && usable);
  if (item.is_submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(item.submenu, actions));
    return widget;
  }
  // "activate" follows the check item's own toggle, so a page reading the
  // state after the event sees the new one.
  auto* action = new ItemAction{item.id, item.role, actions};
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
  gobject_ptr<GtkWidget> owned(GTK_WIDGET(g_object_ref_sink(widget)));
  // The exported menu mirrors widget visibility: hidden items are not sent.
  gtk_widget_show_all(widget);
  return owned;
}

}  // namespace quorvin
