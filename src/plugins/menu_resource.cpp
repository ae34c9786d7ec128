/*
 * Converts between the page's tree of MenuNode objects and the shell's menu values, and keeps the
 * registry that links the two. `to_shell_menu` makes a fresh shell menu from the current nodes,
 * and `nodes_from_shell_menu` goes the other way. The registry remembers live nodes weakly for
 * activations, and holds installed roots strongly with a callback per place. After an edit,
 * `changed` finds the roots that contain the node and runs their callbacks. The registry's methods
 * must run on the main thread.
 */
#include "plugins/menu_resource.h"

#include <atomic>
#include <utility>

#include "shell/application.h"
#include "shell/main_thread.h"

namespace quorvin {
namespace {

// Read in both directions, so a name sent to a page is accepted when it comes back. A new kind
// needs a row here, or its name is empty and cannot be parsed.
constexpr std::pair<MenuKind, std::string_view> kKindNames[] = {
    {MenuKind::Menu, "Menu"},   {MenuKind::Submenu, "Submenu"}, {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Check, "Check"}, {MenuKind::Icon, "Icon"},       {MenuKind::Predefined, "Predefined"},
};

// Page-side names of predefined items. "Maximize" and "Fullscreen" are what
// page authors reach for; the menu shows them as Zoom and Toggle Full Screen.
constexpr std::pair<std::string_view, MenuRole> kPredefinedNames[] = {
    {"Separator", MenuRole::Separator},
    {"Copy", MenuRole::Copy},
    {"Cut", MenuRole::Cut},
    {"Paste", MenuRole::Paste},
    {"SelectAll", MenuRole::SelectAll},
    {"Undo", MenuRole::Undo},
    {"Redo", MenuRole::Redo},
    {"Minimize", MenuRole::Minimize},
    {"Maximize", MenuRole::Zoom},
    {"Zoom", MenuRole::Zoom},
    {"Fullscreen", MenuRole::ToggleFullScreen},
    {"Hide", MenuRole::Hide},
    {"HideOthers", MenuRole::HideOthers},
    {"ShowAll", MenuRole::ShowAll},
    {"CloseWindow", MenuRole::CloseWindow},
    {"Quit", MenuRole::Quit},
    {"About", MenuRole::About},
    {"Services", MenuRole::Services},
    {"BringAllToFront", MenuRole::BringAllToFront},
};

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [value, name] : kKindNames) {
    if (value == kind) return name;
  }
  return "";
}

std::optional<MenuKind> parse_menu_kind(std::string_view name) {
  for (const auto& [value, known] : kKindNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

// The match is exact and case-sensitive; an unknown name gives nullopt, which the builder reports
// to the page.
std::optional<MenuRole> parse_predefined_item(std::string_view name) {
  for (const auto& [known, role] : kPredefinedNames) {
    if (known == name) return role;
  }
  return std::nullopt;
}

MenuLabels menu_labels(const Application& app) {
  const auto& context = app.context();
  return {context.config.product_name, AboutMetadata{context.package.name, context.package.version, {}, {}}};
}

MenuItem to_shell_item(const MenuNode& node, const MenuLabels& labels) {
  if (node.has_items()) {
    std::vector<MenuItem> items;
    for (const auto& child : node.items) items.push_back(to_shell_item(*child, labels));
    // A reserved system id takes precedence over the node's own id, since the shell recognizes its
    // special menus by it.
    MenuItem submenu = MenuItem::make_submenu(node.system_id.empty() ? node.id : node.system_id,
                                              strip_access_keys(node.text), std::move(items));
    submenu.enabled = node.enabled;
    return submenu;
  }
  MenuItem item;
  // Has to come first: it replaces the whole item, and the lines below then put the node's own id,
  // text and accelerator over the role's defaults.
  if (node.kind == MenuKind::Predefined) item = MenuItem::predefined(node.role, labels.app_name);
  item.id = node.id;
  if (node.role != MenuRole::Separator) {
    item.label = strip_access_keys(node.text);
    item.accelerator = node.accelerator;
  }
  item.enabled = node.enabled;
  // The shell's `checked` is optional and its presence marks a check item, so it stays unset for
  // other kinds, even when unchecked.
  if (node.kind == MenuKind::Check) item.checked = node.checked;
  if (node.kind == MenuKind::Icon) item.icon = node.icon;
  return item;
}

Menu to_shell_menu(const MenuNode& menu, const MenuLabels& labels) {
  Menu shell;
  shell.id = menu.id;
  shell.about = labels.about;
  for (const auto& child : menu.items) shell.items.push_back(to_shell_item(*child, labels));
  return shell;
}

namespace {

std::shared_ptr<MenuNode> node_from_shell_item(const MenuItem& item) {
  auto node = std::make_shared<MenuNode>();
  node->text = item.label;
  node->enabled = item.enabled;
  node->accelerator = item.accelerator;
  if (item.is_submenu) {
    node->kind = MenuKind::Submenu;
    // The reserved id goes to `system_id` only. The node then gets a generated id below, and
    // converting it back restores the reserved one.
    if (item.id == kWindowMenuId || item.id == kHelpMenuId) {
      node->system_id = item.id;
    } else {
      node->id = item.id;
    }
    for (const auto& child : item.submenu) node->items.push_back(node_from_shell_item(child));
  } else if (item.role != MenuRole::None) {
    node->kind = MenuKind::Predefined;
    node->role = item.role;
  } else if (item.checked) {
    node->kind = MenuKind::Check;
    node->checked = *item.checked;
  } else {
    node->kind = item.icon ? MenuKind::Icon : MenuKind::MenuItem;
    if (item.icon) node->icon = std::make_shared<Image>(*item.icon);
  }
  // An id already set is kept. Otherwise the shell's id is used, unless it is empty or was stored
  // as `system_id`; those cases get a generated one.
  if (node->id.empty()) node->id = item.id.empty() || !node->system_id.empty() ? generate_menu_id() : item.id;
  return node;
}

}  // namespace

std::shared_ptr<MenuNode> nodes_from_shell_menu(const Menu& menu) {
  auto root = std::make_shared<MenuNode>();
  root->kind = MenuKind::Menu;
  root->id = menu.id.empty() ? generate_menu_id() : menu.id;
  for (const auto& item : menu.items) root->items.push_back(node_from_shell_item(item));
  return root;
}

// Compares addresses, not ids, and counts a node as containing itself. It ends only because
// `insert` keeps cycles out.
bool menu_contains(const MenuNode& root, const MenuNode& node) {
  if (&root == &node) return true;
  for (const auto& child : root.items) {
    if (menu_contains(*child, node)) return true;
  }
  return false;
}

std::string generate_menu_id() {
  // Atomic, so concurrent callers get different numbers; the first id is "quorvin-menu-1".
  static std::atomic<std::uint64_t> counter{0};
  return "quorvin-menu-" + std::to_string(++counter);
}

void MenuRegistry::track(const std::shared_ptr<MenuNode>& node) {
  assert_main_thread();
  // Expired entries are dropped on each addition, which keeps the list from growing with nodes
  // that no longer exist.
  std::erase_if(tracked_, [](const std::weak_ptr<MenuNode>& entry) { return entry.expired(); });
  tracked_.push_back(node);
}

void MenuRegistry::watch(const std::string& place, std::shared_ptr<MenuNode> root, Apply apply) {
  assert_main_thread();
  // A place has one watch at most, so installing a second menu there replaces the first and
  // releases its root.
  auto& entry = watches_[place];
  entry = Watch{std::move(root), std::move(apply)};
  entry.apply(*entry.root);
}

void MenuRegistry::unwatch(const std::string& place) {
  assert_main_thread();
  watches_.erase(place);
}

std::shared_ptr<MenuNode> MenuRegistry::shown_at(const std::string& place) const {
  assert_main_thread();
  auto found = watches_.find(place);
  return found == watches_.end() ? nullptr : found->second.root;
}

// Reapplies whole roots, not single items. A node in both the application menu and a window's menu
// triggers two callbacks; one in no installed menu triggers none.
void MenuRegistry::changed(const MenuNode& node) {
  assert_main_thread();
  // Copied first: showing a menu may end up replacing a watch.
  std::vector<Watch> affected;
  for (const auto& [place, entry] : watches_) {
    if (menu_contains(*entry.root, node)) affected.push_back(entry);
  }
  for (const auto& entry : affected) entry.apply(*entry.root);
}

// Flips the check nodes whose id matches and returns them without reapplying anything; the caller
// does that later through `changed`. Two nodes sharing an id are both inverted, so if one was
// checked and the other not, they stay opposite. An id of another kind gives an empty list.
std::vector<std::shared_ptr<MenuNode>> MenuRegistry::item_activated(const std::string& id) {
  assert_main_thread();
  std::vector<std::shared_ptr<MenuNode>> flipped;
  for (const auto& weak : tracked_) {
    auto node = weak.lock();
    if (node && node->kind == MenuKind::Check && node->id == id) {
      node->checked = !node->checked;
      flipped.push_back(std::move(node));
    }
  }
  return flipped;
}

}  // namespace quorvin
