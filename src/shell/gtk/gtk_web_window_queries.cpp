// What a page can read about its GtkWebWindow. GTK works in logical
// pixels; the page sees physical ones (logical × the window's scale
// factor), read the same way as the window events so that a query and the
// event before it agree. What a page changes is in
// gtk_web_window_changes.cpp.
#include <algorithm>
#include <climits>

#include "shell/glib_ptr.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/content_area.h"
#include "shell/gtk/gtk_compat.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/image_pixbuf.h"
#include "shell/gtk/wayland.h"
#include "shell/gtk/window_events.h"

namespace quorvin {
namespace {

// Logical to physical. At scale 2 the point (100, 50) becomes (200, 100).
PhysicalPosition physical(int x, int y, int scale) { return {x * scale, y * scale}; }
PhysicalSize physical_size(int width, int height, int scale) { return {width * scale, height * scale}; }

// Scales by the monitor's own factor, not the window's: a monitor at logical x 1920 with scale 2
// is reported at 3840. The work area is the part of the monitor that panels and docks leave free.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work_area;
  gdk_monitor_get_workarea(monitor, &work_area);
  // GDK may know no model; the name then keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.position = physical(geometry.x, geometry.y, scale);
  info.size = physical_size(geometry.width, geometry.height, scale);
  info.work_position = physical(work_area.x, work_area.y, scale);
  info.work_size = physical_size(work_area.width, work_area.height, scale);
  info.scale_factor = scale;
  return info;
}

// The mouse pointer of the widget's display, or null where the display has no seat, so callers
// must check the result.
GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

}  // namespace

// A snapshot taken anew on each call. Once the window is destroyed it is a default WindowState.
// The window's own values and the cursor use the window's scale, while each monitor uses its own.
WindowState GtkWebWindow::state() const {
  WindowState state;
  if (!window_) return state;
  GtkWidget* widget = GTK_WIDGET(window_);
  const int scale = gtk_widget_get_scale_factor(widget);
  state.scale_factor = scale;

  // The inner size is the web view's, as the resize events report it; the
  // outer size and position are the whole window's, frame included.
  const LogicalSize content = content_size(window_, web_view_);
  state.inner_size = physical_size(content.width, content.height, scale);
  int x = 0;
  int y = 0;
  // GTK's own figures, which are there even before the window is realized. The outer position is
  // kept; the outer size is replaced below as soon as there is a GdkWindow to ask for the frame.
  gtk_window_get_position(window_, &x, &y);
  state.outer_position = physical(x, y, scale);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  state.outer_size = physical_size(width, height, scale);
  // A stand-by for a window without a GdkWindow, where the web view's offset is not worked out.
  state.inner_position = state.outer_position;

  // Null until the window is realized. The fullscreen, minimized and always-on-top flags then keep
  // their defaults.
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    state.outer_size = physical_size(frame.width, frame.height, scale);
    // Reuses x and y for the GdkWindow's origin on the screen. With the origin at (100, 80), the
    // web view 30 below it and scale 2, the inner position is (200, 220).
    gdk_window_get_origin(surface, &x, &y);
    const LogicalPosition offset = content_offset(window_, web_view_);
    state.inner_position = physical(x + offset.x, y + offset.y, scale);
    const GdkWindowState flags = gdk_window_get_state(surface);
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  }
  state.maximized = gtk_window_is_maximized(window_);
  state.focused = gtk_window_is_active(window_);
  state.decorated = gtk_window_get_decorated(window_);
  state.resizable = gtk_window_get_resizable(window_);
  // GTK has no per-window switch for these buttons: window managers offer
  // minimising always and maximising for resizable windows.
  state.maximizable = state.resizable;
  state.minimizable = true;
  state.closable = gtk_window_get_deletable(window_);
  state.visible = gtk_widget_get_visible(widget);
  state.enabled = gtk_widget_get_sensitive(widget);
  const char* title = gtk_window_get_title(window_);
  state.title = title ? title : "";
  state.dark_theme = prefers_dark_theme();

  GdkDisplay* display = gtk_widget_get_display(widget);
  for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
    state.monitors.push_back(monitor_info(gdk_display_get_monitor(display, i)));
  }
  // A display need not name a primary monitor; the field then keeps its default, as the current
  // monitor does below when there is none.
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) state.primary_monitor = monitor_info(primary);
  if (surface) {
    if (GdkMonitor* current = gdk_display_get_monitor_at_window(display, surface)) {
      state.current_monitor = monitor_info(current);
    }
  }
  if (GdkDevice* pointer = pointer_of(widget)) {
    // The position is relative to the screen, not to the window, so it can be compared with the
    // outer and inner positions.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    state.cursor = physical(x, y, scale);
  }

  if (web_view_) {
    GtkWidget* view = GTK_WIDGET(web_view_);
    // Relative to the window, unlike the inner position. The translation fails while either widget
    // is unrealized, and the position then keeps its default.
    if (gtk_widget_translate_coordinates(view, widget, 0, 0, &x, &y)) state.webview_position = physical(x, y, scale);
    state.webview_size =
        physical_size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view), scale);
  }
  return state;
}

}  // namespace quorvin
