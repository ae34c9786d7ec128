/*
 * Assembles the default menu bar as plain data, top-level submenus in display order. Nearly all
 * entries come from predefined roles, which bring their own label and shortcut, so this code
 * decides only grouping, order and platform differences.
 */
#include "shell/standard_menu.h"

namespace quorvin {

Menu standard_menu(std::string_view app_name, const PackageInfo& package) {
  auto item = [app_name](MenuRole role) { return MenuItem::predefined(role, app_name); };
  Menu menu;
  menu.about = AboutMetadata{package.name, package.version, std::nullopt, std::nullopt};

  std::vector<MenuItem> application{item(MenuRole::About), MenuItem::separator()};
#if defined(__APPLE__)
  application.push_back(item(MenuRole::Services));
  application.push_back(MenuItem::separator());
#endif
  // Hide is added on every platform; only its neighbours are conditional.
  application.push_back(item(MenuRole::Hide));
#if defined(__APPLE__)
  application.push_back(item(MenuRole::HideOthers));
#endif
  application.push_back(MenuItem::separator());
  application.push_back(item(MenuRole::Quit));

  // The submenu title is the name exactly as given, without access-key stripping.
  menu.items.push_back(MenuItem::make_submenu("", std::string(app_name), std::move(application)));
  menu.items.push_back(MenuItem::make_submenu("", "File", {item(MenuRole::CloseWindow)}));
  menu.items.push_back(
      MenuItem::make_submenu("", "Edit",
                             {item(MenuRole::Undo), item(MenuRole::Redo), MenuItem::separator(), item(MenuRole::Cut),
                              item(MenuRole::Copy), item(MenuRole::Paste), item(MenuRole::SelectAll)}));
  menu.items.push_back(MenuItem::make_submenu("", "View", {item(MenuRole::ToggleFullScreen)}));
  // The reserved id marks this submenu for its system role, so it must not be left empty like the
  // others.
  menu.items.push_back(MenuItem::make_submenu(
      std::string(kWindowMenuId), "Window",
      {item(MenuRole::Minimize), item(MenuRole::Zoom), MenuItem::separator(), item(MenuRole::CloseWindow)}));
  // Starts with no items but is still flagged as a submenu.
  menu.items.push_back(MenuItem::make_submenu(std::string(kHelpMenuId), "Help", {}));
  return menu;
}

}  // namespace quorvin
