/*
 * Checks at run time whether GDK's Wayland backend drives a display.
 */
#include "shell/gtk/wayland.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace quorvin {

bool on_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  // A null widget means the default display, itself null when none is open.
  GdkDisplay* display = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)widget;
  return false;
#endif
}

}  // namespace quorvin
