/*
 * Works out which part of a window belongs to its web view. Size and offset both prefer what GTK
 * has allocated; until the view is realized and placed, they are estimated from the window and the
 * natural heights of the box's other visible children. Nothing is cached, so a call reflects the
 * layout at that moment.
 */
#include "shell/gtk/content_area.h"

#include <algorithm>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

bool has_allocation(GtkWidget* widget) {
  // A widget never allocated has GTK's placeholder of 1 × 1 at -1, -1.
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return gtk_widget_get_realized(widget) && allocation.x >= 0 && allocation.y >= 0;
}

}  // namespace

LogicalSize chrome_size(GtkWindow* window, WebKitWebView* web_view) {
  LogicalSize chrome;
  GtkWidget* box = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (!box || !GTK_IS_BOX(box)) return chrome;
  glist_ptr children(gtk_container_get_children(GTK_CONTAINER(box)));
  for (GList* child = children.get(); child; child = child->next) {
    auto* widget = GTK_WIDGET(child->data);
    // A hidden menu bar takes no room, so it must not be counted.
    if (widget == GTK_WIDGET(web_view) || !gtk_widget_get_visible(widget)) continue;
    int height = 0;
    gtk_widget_get_preferred_height(widget, nullptr, &height);
    chrome.height += height;
  }
  return chrome;
}

LogicalSize content_size(GtkWindow* window, WebKitWebView* web_view) {
  if (!window || !web_view) return {};
  GtkWidget* view = GTK_WIDGET(web_view);
  if (has_allocation(view)) return {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  const LogicalSize chrome = chrome_size(window, web_view);
  // Only heights are summed, so the chrome's width stays 0: an 800 × 600 window with a 30 pixel
  // menu bar gives 800 × 570. The floor keeps a window shorter than its chrome from yielding a
  // negative height.
  return {std::max(0, width - chrome.width), std::max(0, height - chrome.height)};
}

LogicalPosition content_offset(GtkWindow* window, WebKitWebView* web_view) {
  if (!window || !web_view) return {};
  LogicalPosition offset;
  if (has_allocation(GTK_WIDGET(web_view)) &&
      gtk_widget_translate_coordinates(GTK_WIDGET(web_view), GTK_WIDGET(window), 0, 0, &offset.x, &offset.y)) {
    return offset;
  }
  return {0, chrome_size(window, web_view).height};
}

}  // namespace quorvin
