// A status icon of the application in the desktop's tray: an icon, an
// optional menu, a title and a tooltip. Backends make them; the `tray`
// plugin keeps them by id for pages.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/image.h"
#include "base/result.h"
#include "shell/menu_model.h"

namespace quorvin {

struct TrayIconOptions {
  std::string id;  // unique among the application's tray icons
  std::optional<Image> icon;
  std::optional<Menu> menu;  // its items are shown as they are, not as a bar
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  // Where icon files go for hosts that take icons by file name; unset means
  // the backend's own private place.
  std::optional<std::string> temp_dir_path;
  bool icon_as_template = false;
  bool show_menu_on_left_click = true;
};

// What a tray icon reports, on the main thread.
struct TrayIconCallbacks {
  // An ordinary item of the icon's menu was chosen (after a check item
  // toggled its state): the item's id.
  std::function<void(const std::string& item_id)> menu_item_activated;
  // A pointer event on the icon, for backends whose host reports them:
  // `{ "type": "Click", ... }` without the icon's id, which the receiver adds.
  std::function<void(nlohmann::json event)> icon_event;
};

// Main thread only. Dropping it takes the icon off the tray and removes any
// files it wrote.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  virtual Result<void> set_icon(const std::optional<Image>& icon) = 0;
  virtual void set_menu(const std::optional<Menu>& menu) = 0;
  virtual void set_tooltip(const std::optional<std::string>& tooltip) = 0;
  virtual void set_title(const std::optional<std::string>& title) = 0;
  virtual void set_visible(bool visible) = 0;
  // Moves the icon files (the current one included) to `path`, or back to
  // the backend's default place when nullopt.
  virtual Result<void> set_temp_dir_path(const std::optional<std::string>& path) = 0;
  // Hosts that tint template icons to match the bar; elsewhere ignored.
  virtual void set_icon_as_template(bool as_template) { (void)as_template; }
  // Hosts where a left click can do something other than open the menu;
  // elsewhere ignored.
  virtual void set_show_menu_on_left_click(bool show) { (void)show; }
};

}  // namespace quorvin
