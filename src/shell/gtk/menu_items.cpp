/*
 * Turns menu model items into GTK widgets and carries out window roles on a GtkWindow. Widget
 * creation picks the first kind that fits, and icons pass through one scaling step before the host
 * decides which widget holds them. Nothing is kept between calls: toggling roles read the window's
 * current state each time.
 */
#include "shell/gtk/menu_items.h"

#include <string>

#include "shell/gtk/image_pixbuf.h"

namespace quorvin {
namespace {

constexpr int kMenuIconSize = 16;  // logical pixels, the size of menu icons here

// The item's icon at the size menus show.
gobject_ptr<GdkPixbuf> menu_icon(const Image& icon) {
  auto pixbuf = pixbuf_from_image(icon);
  // A 16×16 icon is used as it is; a 32×32 one is replaced by a scaled copy, and the assignment
  // releases the full-size pixbuf.
  if (pixbuf && (icon.width != kMenuIconSize || icon.height != kMenuIconSize)) {
    pixbuf = gobject_ptr<GdkPixbuf>(
        gdk_pixbuf_scale_simple(pixbuf.get(), kMenuIconSize, kMenuIconSize, GDK_INTERP_BILINEAR));
  }
  return pixbuf;
}

GtkWidget* new_window_icon_item(const std::string& label, const Image& icon) {
  GtkWidget* widget = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (auto pixbuf = menu_icon(icon)) gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(pixbuf.get()));
  GtkWidget* text = gtk_accel_label_new(label.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  // The label sits inside a box, so it must be told which widget's accelerator to display.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), widget);
  gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  return widget;
}

GtkWidget* new_tray_icon_item(const std::string& label, const Image& icon) {
  auto pixbuf = menu_icon(icon);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* widget = gtk_image_menu_item_new_with_label(label.c_str());
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), gtk_image_new_from_pixbuf(pixbuf.get()));
  // Without this, the desktop's setting for images in menus could hide the icon.
  gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return widget;
}

// A window not yet realized has no GdkWindow and counts as not fullscreen, so the toggle then asks
// for fullscreen.
bool is_fullscreen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
}

}  // namespace

// Keep these cases in step with perform_window_role, which silently ignores a role it has no case
// for.
bool is_window_role(MenuRole role) {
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

void perform_window_role(MenuRole role, GtkWindow* window) {
  switch (role) {
    // Hide has no application-wide counterpart here: it minimises the window.
    case MenuRole::Hide:
    case MenuRole::Minimize:
      return gtk_window_iconify(window);
    case MenuRole::CloseWindow:
      return gtk_window_close(window);
    case MenuRole::Zoom:
      return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    case MenuRole::ToggleFullScreen:
      return is_fullscreen(window) ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
    case MenuRole::BringAllToFront:
      return gtk_window_present(window);
    default:
      return;
  }
}

GtkWidget* new_menu_item_widget(const MenuItem& item, MenuHost host) {
  if (item.role == MenuRole::Separator) return gtk_separator_menu_item_new();
  // Tested before the icon, so an item with both becomes a check item and its icon is not shown.
  if (item.checked) return gtk_check_menu_item_new_with_label(item.label.c_str());
  if (item.icon && item.icon->has_pixels()) {
    return host == MenuHost::Window ? new_window_icon_item(item.label, *item.icon)
                                    : new_tray_icon_item(item.label, *item.icon);
  }
  return gtk_menu_item_new_with_label(item.label.c_str());
}

}  // namespace quorvin
