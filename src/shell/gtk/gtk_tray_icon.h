// Tray icons on this desktop: status-notifier items through AppIndicator.
//
// What the host shows and reports is limited by that protocol:
// - icons go by file: the pixels are written as PNG files into a private
//   directory (removed with the icon) and the item names the file;
// - there is no tooltip: the tooltip text becomes the icon's accessible
//   description, which hosts hand to screen readers;
// - the title is both the item's Title and the label shown beside the icon;
// - a click always opens the menu and is not reported to the application,
//   so no pointer events are delivered and "show menu on left click" has
//   nothing to change; template icons do not exist here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/tray_icon.h"

namespace quorvin {

struct GtkTrayEnvironment {
  // Names the default icon directory: <runtime dir>/<application id>, where
  // the runtime dir is $XDG_RUNTIME_DIR or, without it, the user cache dir.
  std::string application_id;
  // What the menu's Quit item does.
  std::function<void()> quit;
};

// Main thread, with GTK initialised. When no tray host is on the session
// bus the icon is made all the same (a host may come later), and the first
// such icon of the run writes one line on standard error.
Result<std::unique_ptr<TrayIcon>> make_gtk_tray_icon(const TrayIconOptions& options, TrayIconCallbacks callbacks,
                                                     GtkTrayEnvironment environment);

}  // namespace quorvin
