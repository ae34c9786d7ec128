/*
 * Builds the built-in plugins as new objects that the caller owns, by calling one factory after
 * another; nothing is kept between calls.
 */
#include "app/builtin_plugins.h"

#include "desktop/notification_plugin.h"
#include "desktop/opener_plugin.h"
#include "launch/deep_link_plugin.h"
#include "plugins/app_plugin.h"
#include "plugins/channel_plugin.h"
#include "plugins/event_plugin.h"
#include "plugins/image_plugin.h"
#include "plugins/menu_plugin.h"
#include "plugins/path_plugin.h"
#include "plugins/resources_plugin.h"
#include "plugins/tray_plugin.h"
#include "plugins/window_plugin.h"
#include "update/updater_plugin.h"

namespace quorvin {

// The position in the vector is what counts: run_application moves the plugins into the builder
// from front to back, so moving a line here changes the registration order.
std::vector<std::unique_ptr<Plugin>> make_builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  // The application's plugins first: their lifecycle hooks run in this order.
  plugins.push_back(make_opener_plugin());
  plugins.push_back(make_updater_plugin());
  plugins.push_back(make_notification_plugin());
  plugins.push_back(make_deep_link_plugin());
  // Then the shell's core plugins.
  plugins.push_back(make_core_window_plugin());
  plugins.push_back(make_core_webview_plugin());
  plugins.push_back(make_core_app_plugin());
  plugins.push_back(make_core_path_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_channel_plugin());
  plugins.push_back(make_core_image_plugin());
  plugins.push_back(make_core_resources_plugin());
  plugins.push_back(make_core_menu_plugin());
  plugins.push_back(make_core_tray_plugin());
  // The extra plugins of StartupOptions are registered after this whole list.
  return plugins;
}

}  // namespace quorvin
