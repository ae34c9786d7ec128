// The parts of a GtkWebWindow that go beyond showing a page: its menu bar,
// and the window behaviours pages ask for (drag regions, maximise toggle,
// print, zoom).
#include "shell/glib_ptr.h"
#include "shell/gtk/gtk_menu_bar.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/menu_items.h"
#include "shell/gtk/page_first_keys.h"

namespace quorvin {

void GtkWebWindow::set_menu(const Menu& menu) {
  if (!window_) return;
  if (menu_bar_) {
    gtk_widget_destroy(menu_bar_);
    gtk_window_remove_accel_group(window_, menu_accelerators_);
  }
  gobject_ptr<GtkAccelGroup> owned_accelerators(gtk_accel_group_new());
  GtkAccelGroup* accelerators = owned_accelerators.get();
  gtk_window_add_accel_group(window_, accelerators);
  menu_accelerators_ = accelerators;  // the window holds it while attached

  menu_bar_ = build_gtk_menu_bar(menu, window_, web_view_, accelerators, reports_.menu);
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window_));
  gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
  give_keys_to_focus_first(window_);
  // The limits are the web view's: the window's follow the new bar's height.
  if (web_view_) apply_size_limits();
}

void GtkWebWindow::start_dragging() {
  if (!window_) return;
  // The drag starts where the pointer is now: the press that asked for it
  // has already reached the page.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

void GtkWebWindow::toggle_maximize() {
  if (window_) perform_window_role(MenuRole::Zoom, window_);
}

void GtkWebWindow::print() {
  if (!web_view_) return;
  gobject_ptr<WebKitPrintOperation> operation(webkit_print_operation_new(web_view_));
  webkit_print_operation_run_dialog(operation.get(), window_);
}

void GtkWebWindow::set_zoom(double level) {
  if (web_view_) webkit_web_view_set_zoom_level(web_view_, level);
}

}  // namespace quorvin
