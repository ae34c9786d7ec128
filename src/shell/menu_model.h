// Menus as plain data: what the shell shows as the application's menu bar.
// Backends render a Menu; the `menu` plugin builds and replaces them. Items
// of a predefined role carry their own label, key equivalent and action.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image.h"

namespace quorvin {

enum class MenuRole {
  None,  // an ordinary item (or a submenu): its actions are the page's
  Separator,
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Minimize,
  Zoom,
  ToggleFullScreen,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  BringAllToFront,
};

// Ids reserved by the shell for the submenus that get a system role. Page
// menus must not use them.
inline constexpr std::string_view kWindowMenuId = "__quorvin_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__quorvin_help_menu__";

struct MenuItem {
  std::string id;
  std::string label;  // as shown: access-key markers already removed
  // Key equivalent in the portable form "CmdOrCtrl+Shift+Z": modifiers
  // CmdOrCtrl, Cmd, Ctrl, Alt (Option), Shift, Super, then one key.
  std::optional<std::string> accelerator;
  bool enabled = true;
  std::optional<bool> checked;        // set for check items
  std::shared_ptr<const Image> icon;  // shown before the label, when set
  MenuRole role = MenuRole::None;
  std::vector<MenuItem> submenu;
  bool is_submenu = false;

  // Any thread.
  static MenuItem predefined(MenuRole role, std::string_view app_name);
  static MenuItem separator() { return predefined(MenuRole::Separator, ""); }
  static MenuItem make_submenu(std::string id, std::string label, std::vector<MenuItem> items);
};

// What the About item shows.
struct AboutMetadata {
  std::string name;
  std::string version;
  std::optional<std::string> copyright;  // no line when unset
  std::optional<std::string> authors;
};

struct Menu {
  std::string id;
  std::vector<MenuItem> items;  // top level: submenus
  AboutMetadata about;
};

// Where a pop-up menu opens: physical pixels from the top-left corner of the
// window's web view.
struct MenuPosition {
  double x = 0;
  double y = 0;
};

// Any thread. Removes access-key markers: each single "&" goes, and "&&"
// stands for a literal "&".
std::string strip_access_keys(std::string_view label);

// Any thread. The stored label of a predefined role, markers included
// ("&Copy", "Select &All", "About " + app_name).
std::string predefined_label(MenuRole role, std::string_view app_name);

// Any thread. The key equivalent of a predefined role on this platform.
std::optional<std::string> predefined_accelerator(MenuRole role);

}  // namespace quorvin
