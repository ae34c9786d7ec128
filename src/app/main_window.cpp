/*
 * Turns the service URL into the main window's settings and passes them to the application, whose
 * result goes back unchanged.
 */
#include "app/main_window.h"

namespace quorvin {

WindowConfig main_window_config(const Url& service_url) {
  WindowConfig config;
  // set_unread_badge finds the window by this same label.
  config.label = kMainWindowLabel;
  config.url = service_url.href();
  // Fixed: the page's document title never replaces it.
  config.title = "Quorvin";
  config.width = 1280;
  config.height = 800;
  config.min_width = 880;
  config.min_height = 600;
  config.resizable = true;
  return config;
}

Result<std::shared_ptr<Window>> create_main_window(Application& app, const Url& service_url) {
  return app.create_window(main_window_config(service_url));
}

}  // namespace quorvin
