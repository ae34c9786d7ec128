#include "plugins/menu_plugin.h"

#include <initializer_list>

#include "bridge/command_args.h"
#include "bridge/event_plugin.h"
#include "bridge/resource_table.h"
#include "shell/application.h"
#include "shell/standard_menu.h"

namespace quorvin {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;
using nlohmann::json;

// What a page gets back for a node it did not create itself (items of a
// menu, the result of a search): enough to call commands on it.
json describe(ResourceTable& table, const NodePtr& node) {
  if (node->rid == 0 || table.get<MenuNode>(node->rid) != node) node->rid = table.add(node);
  return {{"rid", node->rid}, {"id", node->id}, {"kind", menu_kind_name(node->kind)}};
}

Result<std::shared_ptr<ResourceTable>> table_of(const Invocation& call) {
  auto table = resource_table_of(*call.app, call.webview_label);
  if (!table) return fail("the web view `" + call.webview_label + "` is gone");
  return table;
}

// The node a call names by resource id (in `key`, a number or a `{ rid }`
// object), checked against the `kind` the page says it is, when it says.
Result<NodePtr> node_from(const Invocation& call, const json& key) {
  const json* rid = &key;
  const json* kind = nullptr;
  if (key.is_object()) {
    auto found = key.find("rid");
    if (found == key.end()) return fail(invalid_args("rid", call.command, "an item must be given by its `rid`"));
    rid = &*found;
    if (auto stated = key.find("kind"); stated != key.end()) kind = &*stated;
  }
  if (!detail::ArgType<ResourceTable::Id>::accepts(*rid)) {
    return fail(invalid_args("rid", call.command, detail::type_mismatch(*rid, "u32")));
  }
  const auto id = rid->get<ResourceTable::Id>();
  auto node = find_resource<MenuNode>(call, id);
  if (!node) return node;
  if (kind && kind->is_string() && kind->get<std::string>() != menu_kind_name((*node)->kind)) {
    return fail("resource id " + std::to_string(id) + " is a " + std::string(menu_kind_name((*node)->kind)) +
                ", not a " + kind->get<std::string>());
  }
  return node;
}

// The call's own node: `rid`, with `kind` beside it, of one of `kinds`.
Result<NodePtr> target(const Invocation& call, std::initializer_list<MenuKind> kinds = {}) {
  const json* rid = find_arg(call, "rid");
  if (!rid) return fail(invalid_args("rid", call.command, "command " + call.command + " missing required key rid"));
  json key = {{"rid", *rid}};
  if (const json* kind = find_arg(call, "kind")) key["kind"] = *kind;
  auto node = node_from(call, key);
  if (!node || kinds.size() == 0) return node;
  for (MenuKind kind : kinds) {
    if ((*node)->kind == kind) return node;
  }
  return fail("`" + call.command + "` does not apply to a " + std::string(menu_kind_name((*node)->kind)));
}

class Builder {
 public:
  Builder(const Invocation& call, MenuRegistry& registry) : call_(call), registry_(registry) {}

  // A new node of `kind` from a page's options object.
  Result<NodePtr> build(MenuKind kind, const json& options) {
    if (!options.is_null() && !options.is_object()) return invalid("`options` must be an object");
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    if (auto checked = read(options, "id", node->id); !checked) return std::move(checked).take_error();
    if (node->id.empty()) node->id = generate_menu_id();

    if (kind == MenuKind::Predefined) {
      std::string name;
      if (auto checked = read(options, "item", name); !checked) return std::move(checked).take_error();
      if (name.empty()) return invalid("a Predefined item needs `item`, the name of the item");
      auto role = parse_predefined_item(name);
      if (!role) return fail("unknown predefined item `" + name + "`");
      node->role = *role;
      const MenuLabels labels = menu_labels(*call_.app);
      node->text = strip_access_keys(predefined_label(*role, labels.app_name));
      node->accelerator = predefined_accelerator(*role);
    }
    if (auto checked = read(options, "text", node->text); !checked) return std::move(checked).take_error();
    if (auto checked = read(options, "enabled", node->enabled); !checked) return std::move(checked).take_error();
    if (options.is_object() && options.contains("accelerator")) {
      const json& accelerator = options["accelerator"];
      if (accelerator.is_null()) {
        node->accelerator.reset();
      } else if (accelerator.is_string()) {
        node->accelerator = accelerator.get<std::string>();
      } else {
        return invalid("`accelerator` must be a string or null");
      }
    }
    if (kind == MenuKind::Check) {
      if (auto checked = read(options, "checked", node->checked); !checked) return std::move(checked).take_error();
    }
    if (kind == MenuKind::Icon && options.is_object() && options.contains("icon") && !options["icon"].is_null()) {
      auto icon = icon_from(options["icon"]);
      if (!icon) return std::move(icon).take_error();
      node->icon = std::move(icon).value();
    }
    if (node->has_items() && options.is_object() && options.contains("items")) {
      auto added = insert(*node, options["items"], node->items.size());
      if (!added) return std::move(added).take_error();
    }
    registry_.track(node);
    return node;
  }

  // Puts the items `entries` names (one entry or an array of them) into
  // `parent` at `position`.
  Result<void> insert(MenuNode& parent, const json& entries, std::size_t position) {
    std::vector<NodePtr> items;
    if (entries.is_array()) {
      for (const auto& entry : entries) {
        auto item = item_from(entry);
        if (!item) return std::move(item).take_error();
        items.push_back(std::move(item).value());
      }
    } else {
      auto item = item_from(entries);
      if (!item) return std::move(item).take_error();
      items.push_back(std::move(item).value());
    }
    for (const auto& item : items) {
      if (item->kind == MenuKind::Menu) return fail("a Menu cannot be an item of another menu; use a Submenu");
      if (menu_contains(*item, parent)) return fail("a menu cannot contain itself");
    }
    parent.items.insert(parent.items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    return success();
  }

 private:
  Error invalid(std::string_view reason) const { return fail(invalid_args("options", call_.command, reason)); }

  template <class T>
  Result<void> read(const json& options, const char* key, T& out) {
    if (!options.is_object()) return success();
    auto found = options.find(key);
    if (found == options.end() || found->is_null()) return success();
    if (!detail::ArgType<T>::accepts(*found)) {
      return invalid("`" + std::string(key) + "`: " + detail::type_mismatch(*found, detail::ArgType<T>::expected));
    }
    out = found->get<T>();
    return success();
  }

  Result<std::shared_ptr<Image>> icon_from(const json& rid) {
    if (!detail::ArgType<ResourceTable::Id>::accepts(rid)) {
      return invalid("`icon` must be the resource id of an image");
    }
    return find_resource<Image>(call_, rid.get<ResourceTable::Id>());
  }

  // An item entry: `{ rid, kind? }` for a node the page holds, or the options
  // of a new one (its kind given as `kind` or told by its options).
  Result<NodePtr> item_from(const json& entry) {
    if (entry.is_number()) return node_from(call_, entry);
    if (!entry.is_object()) return fail(invalid_args("items", call_.command, "each item must be an object"));
    if (entry.contains("rid")) return node_from(call_, entry);
    MenuKind kind = MenuKind::MenuItem;
    if (auto stated = entry.find("kind"); stated != entry.end()) {
      auto parsed = stated->is_string() ? parse_menu_kind(stated->get<std::string>()) : std::nullopt;
      if (!parsed) return fail(invalid_args("items", call_.command, "unknown kind " + stated->dump()));
      kind = *parsed;
    } else if (entry.contains("item")) {
      kind = MenuKind::Predefined;
    } else if (entry.contains("items")) {
      kind = MenuKind::Submenu;
    } else if (entry.contains("checked")) {
      kind = MenuKind::Check;
    } else if (entry.contains("icon")) {
      kind = MenuKind::Icon;
    }
    return build(kind, entry);
  }

  const Invocation& call_;
  MenuRegistry& registry_;
};

// Main thread. Nodes made by the shell itself, tracked like the page's own.
void track_tree(MenuRegistry& registry, const NodePtr& node) {
  registry.track(node);
  for (const auto& child : node->items) track_tree(registry, child);
}

NodePtr find_by_id(const MenuNode& menu, const std::string& id) {
  for (const auto& child : menu.items) {
    if (child->id == id) return child;
    if (auto found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

Result<std::optional<MenuPosition>> position_arg(const Invocation& call) {
  auto at = optional_arg<json>(call, "at");
  if (!at) return std::move(at).take_error();
  if (!*at) return std::optional<MenuPosition>();
  const json& point = **at;
  if (!point.is_object() || !point.contains("x") || !point.contains("y") || !point["x"].is_number() ||
      !point["y"].is_number()) {
    return fail(invalid_args("at", call.command, "expected `{ x, y }` in physical pixels"));
  }
  return std::optional<MenuPosition>(MenuPosition{point["x"].get<double>(), point["y"].get<double>()});
}

CommandTable menu_commands(std::shared_ptr<MenuRegistry> registry) {
  CommandTable commands;
  auto& r = registry;

  commands["new"] = [r](const Invocation& call) {
    auto kind_name = arg<std::string>(call, "kind");
    if (!kind_name) return call.reject(kind_name.error());
    auto kind = parse_menu_kind(*kind_name);
    if (!kind) {
      return call.reject(invalid_args(
          "kind", call.command,
          "unknown kind `" + *kind_name + "`, expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
    }
    auto options = optional_arg<json>(call, "options");
    if (!options) return call.reject(options.error());
    auto table = table_of(call);
    if (!table) return call.reject(table.error());
    auto node = Builder(call, *r).build(*kind, options->value_or(json()));
    if (!node) return call.reject(node.error());
    (*node)->rid = (*table)->add(*node);
    call.resolve(json::array({(*node)->rid, (*node)->id}));
  };

  auto insertion = [r](const Invocation& call, std::optional<std::size_t> fixed_position) {
    auto parent = target(call, {MenuKind::Menu, MenuKind::Submenu});
    if (!parent) return call.reject(parent.error());
    const json* items = find_arg(call, "items");
    if (!items)
      return call.reject(
          invalid_args("items", call.command, "command " + call.command + " missing required key items"));
    std::size_t position = fixed_position.value_or((*parent)->items.size());
    if (!fixed_position && call.command == "insert") {
      auto at = arg<std::uint32_t>(call, "position");
      if (!at) return call.reject(at.error());
      if (*at > (*parent)->items.size()) {
        return call.reject("position " + std::to_string(*at) + " is past the end of a menu of " +
                           std::to_string((*parent)->items.size()) + " items");
      }
      position = *at;
    }
    auto inserted = Builder(call, *r).insert(**parent, *items, position);
    if (!inserted) return call.reject(inserted.error());
    r->changed(**parent);
    call.resolve(nullptr);
  };
  commands["append"] = [insertion](const Invocation& call) { insertion(call, std::nullopt); };
  commands["prepend"] = [insertion](const Invocation& call) { insertion(call, 0); };
  commands["insert"] = [insertion](const Invocation& call) { insertion(call, std::nullopt); };

  commands["remove"] = [r](const Invocation& call) {
    auto parent = target(call, {MenuKind::Menu, MenuKind::Submenu});
    if (!parent) return call.reject(parent.error());
    const json* key = find_arg(call, "item");
    if (!key) return call.reject(invalid_args("item", call.command, "command remove missing required key item"));
    auto item = node_from(call, *key);
    if (!item) return call.reject(item.error());
    auto& items = (*parent)->items;
    auto found = std::find(items.begin(), items.end(), *item);
    if (found == items.end()) return call.reject("the item is not in this menu");
    items.erase(found);
    r->changed(**parent);
    call.resolve(nullptr);
  };

  commands["remove_at"] = [r](const Invocation& call) {
    auto parent = target(call, {MenuKind::Menu, MenuKind::Submenu});
    if (!parent) return call.reject(parent.error());
    auto position = arg<std::uint32_t>(call, "position");
    if (!position) return call.reject(position.error());
    auto table = table_of(call);
    if (!table) return call.reject(table.error());
    auto& items = (*parent)->items;
    if (*position >= items.size()) return call.resolve(nullptr);
    NodePtr removed = items[*position];
    items.erase(items.begin() + *position);
    r->changed(**parent);
    call.resolve(describe(**table, removed));
  };

  commands["items"] = [](const Invocation& call) {
    auto parent = target(call, {MenuKind::Menu, MenuKind::Submenu});
    if (!parent) return call.reject(parent.error());
    auto table = table_of(call);
    if (!table) return call.reject(table.error());
    json items = json::array();
    for (const auto& item : (*parent)->items) items.push_back(describe(**table, item));
    call.resolve(items);
  };

  commands["get"] = [](const Invocation& call) {
    auto parent = target(call, {MenuKind::Menu, MenuKind::Submenu});
    if (!parent) return call.reject(parent.error());
    auto id = arg<std::string>(call, "id");
    if (!id) return call.reject(id.error());
    auto table = table_of(call);
    if (!table) return call.reject(table.error());
    auto found = find_by_id(**parent, *id);
    call.resolve(found ? describe(**table, found) : json());
  };

  commands["popup"] = [](const Invocation& call) {
    auto menu = target(call, {MenuKind::Menu, MenuKind::Submenu});
    if (!menu) return call.reject(menu.error());
    auto at = position_arg(call);
    if (!at) return call.reject(at.error());
    call.app->popup_menu(call.window_label, to_shell_menu(**menu, menu_labels(*call.app)), *at);
    call.resolve(nullptr);
  };

  commands["create_default"] = [r](const Invocation& call) {
    auto table = table_of(call);
    if (!table) return call.reject(table.error());
    const auto& context = call.app->context();
    auto root = nodes_from_shell_menu(standard_menu(context.config.product_name, context.package));
    track_tree(*r, root);
    root->rid = (*table)->add(root);
    call.resolve(json::array({root->rid, root->id}));
  };

  commands["set_as_app_menu"] = [r](const Invocation& call) {
    auto menu = target(call, {MenuKind::Menu});
    if (!menu) return call.reject(menu.error());
    std::weak_ptr<Application> weak_app = call.app;
    r->watch("app", *menu, [weak_app](const MenuNode& root) {
      if (auto app = weak_app.lock()) app->set_app_menu(to_shell_menu(root, menu_labels(*app)));
    });
    call.resolve(nullptr);
  };

  commands["set_as_window_menu"] = [r](const Invocation& call) {
    auto menu = target(call, {MenuKind::Menu});
    if (!menu) return call.reject(menu.error());
    std::weak_ptr<Application> weak_app = call.app;
    r->watch("window:" + call.window_label, *menu, [weak_app, label = call.window_label](const MenuNode& root) {
      if (auto app = weak_app.lock()) app->set_window_menu(label, to_shell_menu(root, menu_labels(*app)));
    });
    call.resolve(nullptr);
  };

  // The Window and Help menus are the ones the system fills in on some
  // desktops; here they keep the shell's reserved ids, which is all a
  // GTK menu bar knows of them.
  auto system_role = [r](std::string_view system_id) {
    return [r, system_id](const Invocation& call) {
      auto submenu = target(call, {MenuKind::Submenu});
      if (!submenu) return call.reject(submenu.error());
      (*submenu)->system_id = std::string(system_id);
      r->changed(**submenu);
      call.resolve(nullptr);
    };
  };
  commands["set_as_windows_menu_for_nsapp"] = system_role(kWindowMenuId);
  commands["set_as_help_menu_for_nsapp"] = system_role(kHelpMenuId);

  commands["text"] = [](const Invocation& call) {
    auto node = target(call);
    if (!node) return call.reject(node.error());
    call.resolve((*node)->text);
  };
  commands["set_text"] = [r](const Invocation& call) {
    auto node = target(call);
    if (!node) return call.reject(node.error());
    auto text = arg<std::string>(call, "text");
    if (!text) return call.reject(text.error());
    (*node)->text = *text;
    r->changed(**node);
    call.resolve(nullptr);
  };

  commands["is_enabled"] = [](const Invocation& call) {
    auto node = target(call);
    if (!node) return call.reject(node.error());
    call.resolve((*node)->enabled);
  };
  commands["set_enabled"] = [r](const Invocation& call) {
    auto node = target(call);
    if (!node) return call.reject(node.error());
    auto enabled = arg<bool>(call, "enabled");
    if (!enabled) return call.reject(enabled.error());
    (*node)->enabled = *enabled;
    r->changed(**node);
    call.resolve(nullptr);
  };

  commands["set_accelerator"] = [r](const Invocation& call) {
    auto node = target(call, {MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon, MenuKind::Predefined});
    if (!node) return call.reject(node.error());
    auto accelerator = optional_arg<std::string>(call, "accelerator");
    if (!accelerator) return call.reject(accelerator.error());
    (*node)->accelerator = *accelerator;
    r->changed(**node);
    call.resolve(nullptr);
  };

  commands["is_checked"] = [](const Invocation& call) {
    auto node = target(call, {MenuKind::Check});
    if (!node) return call.reject(node.error());
    call.resolve((*node)->checked);
  };
  commands["set_checked"] = [r](const Invocation& call) {
    auto node = target(call, {MenuKind::Check});
    if (!node) return call.reject(node.error());
    auto checked = arg<bool>(call, "checked");
    if (!checked) return call.reject(checked.error());
    (*node)->checked = *checked;
    r->changed(**node);
    call.resolve(nullptr);
  };

  commands["set_icon"] = [r](const Invocation& call) {
    auto node = target(call, {MenuKind::Icon});
    if (!node) return call.reject(node.error());
    auto icon_rid = optional_arg<ResourceTable::Id>(call, "icon");
    if (!icon_rid) return call.reject(icon_rid.error());
    std::shared_ptr<Image> icon;
    if (*icon_rid) {
      auto found = find_resource<Image>(call, **icon_rid);
      if (!found) return call.reject(found.error());
      icon = std::move(found).value();
    }
    (*node)->icon = std::move(icon);
    r->changed(**node);
    call.resolve(nullptr);
  };
  return commands;
}

}  // namespace

CoreMenuPlugin::CoreMenuPlugin() : registry_(std::make_shared<MenuRegistry>()), commands_(menu_commands(registry_)) {}

Result<void> CoreMenuPlugin::initialize(const std::shared_ptr<Application>& app, const nlohmann::json&) {
  std::weak_ptr<Application> weak_app = app;
  app->set_menu_activation_sink([weak_app, registry = registry_](const std::string& label, const std::string& id) {
    auto live_app = weak_app.lock();
    if (!live_app) return;
    auto flipped = registry->item_activated(id);
    if (auto bus = event_bus(*live_app)) bus->emit_to(EventTarget::window(label), kMenuEventName, id);
    // Other places showing the same check items catch up once the menu
    // that was used has finished with the activation.
    if (!flipped.empty()) {
      live_app->post([registry, flipped] {
        for (const auto& node : flipped) registry->changed(*node);
      });
    }
  });
  return success();
}

std::unique_ptr<Plugin> make_core_menu_plugin() { return std::make_unique<CoreMenuPlugin>(); }

std::shared_ptr<MenuRegistry> menu_registry(const Application& app) {
  auto* plugin = dynamic_cast<CoreMenuPlugin*>(app.find_plugin("menu"));
  return plugin ? plugin->registry() : nullptr;
}

}  // namespace quorvin
