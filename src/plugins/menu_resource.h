// Menus a page builds, item by item, as resources of its web view. A page
// holds menus, submenus and items by resource id and changes them later;
// the shell shows the plain-data Menu (shell/menu_model.h) rendered from
// them, and renders again whenever a shown node changes.
//
// From a resource id to a shell Menu (what the tray and other plugins do):
//   auto node = resource_arg<MenuNode>(call, "menu");   // bridge/resource_table.h
//   if (!node) return call.reject(node.error());
//   Menu menu = to_shell_menu(**node, menu_labels(*call.app));
// To keep something showing a node up to date, register it with the
// application's MenuRegistry (menu_registry(app)->watch(...)); to report a
// user's choice of an item, call menu_registry(app)->item_activated(id) first
// (check items flip there) and then tell the page.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image.h"
#include "bridge/resource_table.h"
#include "shell/menu_model.h"

namespace quorvin {

class Application;

// The kinds pages name ("kind" arguments and results).
enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// Any thread.
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> parse_menu_kind(std::string_view name);

// Any thread. The role of a predefined item by its page-side name ("Copy",
// "Paste", "Quit", "Separator", ...).
std::optional<MenuRole> parse_predefined_item(std::string_view name);

// One menu, submenu or item. Main thread only, like every page command that
// touches it.
struct MenuNode {
  MenuKind kind = MenuKind::MenuItem;
  std::string id;  // what activations report
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
  bool checked = false;            // Check
  std::shared_ptr<Image> icon;     // Icon
  MenuRole role = MenuRole::None;  // Predefined
  // A submenu given a system role (the Window or Help menu) is shown under
  // the shell's reserved id for it; the page keeps seeing its own id.
  std::string system_id;
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu
  // The id the page's table last gave this node, so that listing a menu's
  // items twice gives the same ids; 0 when it never had one.
  ResourceTable::Id rid = 0;

  bool has_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
};

// What rendering needs besides the nodes: the application name in
// predefined labels and the About item's metadata.
struct MenuLabels {
  std::string app_name;
  AboutMetadata about;
};

// Any thread.
MenuLabels menu_labels(const Application& app);

// Main thread. The shell's menu for a Menu or Submenu node (a submenu's
// items become the top level).
Menu to_shell_menu(const MenuNode& menu, const MenuLabels& labels);
// Main thread. The shell's item for any node.
MenuItem to_shell_item(const MenuNode& node, const MenuLabels& labels);

// Main thread. Nodes for a shell menu (the standard one, for example), with
// fresh ids where the shell's items have none.
std::shared_ptr<MenuNode> nodes_from_shell_menu(const Menu& menu);

// Main thread. Whether `node` is `root` or inside it.
bool menu_contains(const MenuNode& root, const MenuNode& node);

// Any thread. A fresh item id for nodes made without one.
std::string generate_menu_id();

// The application's menu nodes as far as the shell cares: what is shown
// where (so that a change reaches the screen) and which check items flip
// when chosen.
class MenuRegistry {
 public:
  using Apply = std::function<void(const MenuNode& root)>;

  // Main thread. Records `node` for activations; the registry does not keep
  // it alive.
  void track(const std::shared_ptr<MenuNode>& node);

  // Main thread. Shows `root` somewhere, under `place` ("app",
  // "window:main", "tray:7", ...): `apply` runs now and again whenever a
  // node inside `root` changes. Replaces what `place` showed before.
  void watch(const std::string& place, std::shared_ptr<MenuNode> root, Apply apply);
  // Main thread. `place` shows nothing of the page's any more.
  void unwatch(const std::string& place);
  // Main thread. The root shown at `place`, or null.
  std::shared_ptr<MenuNode> shown_at(const std::string& place) const;

  // Main thread. Renders again every place that shows `node`.
  void changed(const MenuNode& node);

  // Main thread. The user chose the item `id`: check items with that id
  // flip their state (before anyone is told). Returns the flipped ones, for
  // the caller to show everywhere once the choice has been handled.
  std::vector<std::shared_ptr<MenuNode>> item_activated(const std::string& id);

 private:
  struct Watch {
    std::shared_ptr<MenuNode> root;
    Apply apply;
  };
  std::map<std::string, Watch> watches_;
  std::vector<std::weak_ptr<MenuNode>> tracked_;
};

// Any thread. The registry of the application's `menu` plugin, or null when
// the application has none.
std::shared_ptr<MenuRegistry> menu_registry(const Application& app);

}  // namespace quorvin
