// Every GTK and WebKitGTK version difference the shell cares about, in one
// place: callers use these and never test versions themselves.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvin::gtk_compat {

// Main thread. Takes one user style sheet out of `content`; before WebKitGTK
// 2.32 only all of them could go, which is the same while the shell adds no
// other sheet.
inline void remove_style_sheet(WebKitUserContentManager* content, WebKitUserStyleSheet* sheet) {
#if WEBKIT_CHECK_VERSION(2, 32, 0)
  webkit_user_content_manager_remove_style_sheet(content, sheet);
#else
  (void)sheet;
  webkit_user_content_manager_remove_all_style_sheets(content);
#endif
}

// Main thread. Gives the application's dark-look preference back to the
// system's value; before GTK 3.20 that value cannot be recovered, and the
// preference is switched off.
inline void follow_system_dark_preference(GtkSettings* settings) {
#if GTK_CHECK_VERSION(3, 20, 0)
  gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
#else
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
#endif
}

}  // namespace quorvin::gtk_compat
