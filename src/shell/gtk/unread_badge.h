// The application's unread badge on Linux, where no dock label standard
// exists: a dot drawn over the window icon, and the launcher-entry D-Bus
// signal that docks and panels listen to.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace quorvin {

// Main thread. Shows the badge (any text is drawn as the one dot) or clears it.
void apply_unread_badge(GtkApplication* application, GtkWindow* window, const std::optional<std::string>& text);

}  // namespace quorvin
