/*
 * Turns a page's menu commands into edits of a tree of MenuNode objects and passes the result to
 * the shell. A call's arguments are first read into a small struct, where resource ids become
 * nodes of an accepted kind; the handler then edits the node, tells the shared MenuRegistry and
 * resolves. The registry reapplies the installed menus that contain the node, so an edit has to
 * come before `changed`. Activations run the other way: the sink set in `initialize` flips check
 * items, emits the item's id to the window and posts a refresh. Nested nodes get a resource id
 * only once they are handed to the page.
 */
#include "plugins/menu_plugin.h"

#include <initializer_list>

#include "bridge/command_args.h"
#include "bridge/event_bus.h"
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
  // The stored id counts only if this table still maps it to this very node. An id that was
  // closed, or that came from another web view's table, fails the comparison and the node is added
  // again under a new one. Repeated calls for the same node therefore reuse one id instead of
  // filling the table.
  if (node->rid == 0 || table.get<MenuNode>(node->rid) != node) node->rid = table.add(node);
  return {{"rid", node->rid}, {"id", node->id}, {"kind", menu_kind_name(node->kind)}};
}

// Resolves the table of the calling web view, or fails when that view no longer has one. Handlers
// that hand out ids call this before they change anything, so the failure leaves the menu as it
// was.
Result<std::shared_ptr<ResourceTable>> table_of(const Invocation& call) {
  auto table = resource_table_of(*call.app, call.webview_label);
  if (!table) return fail("the web view `" + call.webview_label + "` is gone");
  return table;
}

// The node a call names by resource id (in `key`, a number or a `{ rid }`
// object), checked against the `kind` the page says it is, when it says.
Result<NodePtr> node_from(const Invocation& call, const json& key) {
  // Both pointers refer into `key` and stay valid only as long as it does. A bare number is used
  // as it is; an object replaces `rid` with its own field.
  const json* rid = &key;
  const json* kind = nullptr;
  if (key.is_object()) {
    auto found = key.find("rid");
    if (found == key.end()) return fail(invalid_args("rid", call.command, "an item must be given by its `rid`"));
    rid = &*found;
    if (auto stated = key.find("kind"); stated != key.end()) kind = &*stated;
  }
  // The type is checked before `get`, so a string, for instance, gives an argument error for the
  // page rather than an exception from the JSON library.
  if (!detail::ArgType<ResourceTable::Id>::accepts(*rid)) {
    return fail(invalid_args("rid", call.command, detail::type_mismatch(*rid, "u32")));
  }
  const auto id = rid->get<ResourceTable::Id>();
  auto node = find_resource<MenuNode>(call, id);
  if (!node) return node;
  // A stated kind that is not a string is ignored. If id 7 holds a MenuItem and the page says
  // "Check", the call fails with "resource id 7 is a MenuItem, not a Check".
  if (kind && kind->is_string() && kind->get<std::string>() != menu_kind_name((*node)->kind)) {
    return fail("resource id " + std::to_string(id) + " is a " + std::string(menu_kind_name((*node)->kind)) +
                ", not a " + kind->get<std::string>());
  }
  return node;
}

// The call's own node: the resource id in argument `name`, with `kind`
// beside it, of one of `kinds` (of any kind when none are given).
Result<NodePtr> target(const Invocation& call, std::string_view name, const std::vector<MenuKind>& kinds) {
  auto rid = TRY(arg<json>(call, name));
  // Puts the id and the neighbouring `kind` argument into the same `{ rid, kind }` shape that
  // `item_arg` receives, so `node_from` makes the checks for both.
  json key = {{"rid", rid}};
  if (const json* kind = find_arg(call, "kind")) key["kind"] = *kind;
  auto node = node_from(call, key);
  if (!node || kinds.empty()) return node;
  // This tests the node's real kind against what the command supports, whereas `node_from` only
  // compared it with what the page claimed.
  for (MenuKind kind : kinds) {
    if ((*node)->kind == kind) return node;
  }
  return fail("`" + call.command + "` does not apply to a " + std::string(menu_kind_name((*node)->kind)));
}

// A reader of the call's own node (see `target`) for an argument field.
auto node_of(std::initializer_list<MenuKind> kinds = {}) {
  // The list is copied into a vector because an initializer_list does not own its elements, and
  // the reader runs long after `node_of` has returned.
  return [kinds = std::vector<MenuKind>(kinds)](const Invocation& call, std::string_view name) {
    return target(call, name, kinds);
  };
}

// Another node the call names in argument `name`, as a resource id or a
// `{ rid, kind? }` object.
Result<NodePtr> item_arg(const Invocation& call, std::string_view name) {
  auto key = TRY(arg<json>(call, name));
  return node_from(call, key);
}

// Builds node trees from page options. `build` and `insert` call each other through `item_from`,
// so nested `items` are created depth first and a child is complete before it enters its parent.
// It keeps only references to the call and the registry and must not outlive either.
class Builder {
 public:
  Builder(const Invocation& call, MenuRegistry& registry) : call_(call), registry_(registry) {}

  // A new node of `kind` from a page's options object.
  Result<NodePtr> build(MenuKind kind, const json& options) {
    // Null options are accepted and give a node with default values; `read` does nothing for them.
    if (!options.is_null() && !options.is_object()) return invalid("`options` must be an object");
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    TRY(read(options, "id", node->id));
    // An `id` that is missing, null or an empty string is replaced, so a built node has an id by
    // which its activation can be reported.
    if (node->id.empty()) node->id = generate_menu_id();

    // Role, text and accelerator get their defaults here, before the page's own options are read
    // below. In the other order the defaults would overwrite what the page asked for.
    if (kind == MenuKind::Predefined) {
      std::string name;
      TRY(read(options, "item", name));
      if (name.empty()) return invalid("a Predefined item needs `item`, the name of the item");
      auto role = parse_predefined_item(name);
      if (!role) return fail("unknown predefined item `" + name + "`");
      node->role = *role;
      const MenuLabels labels = menu_labels(*call_.app);
      node->text = strip_access_keys(predefined_label(*role, labels.app_name));
      node->accelerator = predefined_accelerator(*role);
    }
    TRY(read(options, "text", node->text));
    TRY(read(options, "enabled", node->enabled));
    // Missing and null differ here, which is why `read` is not used: without the key a Predefined
    // item keeps the accelerator of its role, while an explicit null removes it.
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
      TRY(read(options, "checked", node->checked));
    }
    // An `icon` of null counts as no icon. On other kinds the option is ignored without an error.
    if (kind == MenuKind::Icon && options.is_object() && options.contains("icon") && !options["icon"].is_null()) {
      auto icon = TRY(icon_from(options["icon"]));
      node->icon = std::move(icon);
    }
    if (node->has_items() && options.is_object() && options.contains("items")) {
      // The node is new and its list is empty, so the position is 0 and the entries keep the order
      // the page gave them.
      TRY(insert(*node, options["items"], node->items.size()));
    }
    // Reached only when all the options were accepted. The registry holds a weak reference, so the
    // resource table or a parent has to keep the node alive.
    registry_.track(node);
    return node;
  }

  // Puts the items `entries` names (one entry or an array of them) into
  // `parent` at `position`.
  Result<void> insert(MenuNode& parent, const json& entries, std::size_t position) {
    // Entries are resolved into a separate list first. If the third of three fails, the parent has
    // not yet received the first two, and the new ones among them are freed on return.
    std::vector<NodePtr> items;
    if (entries.is_array()) {
      for (const auto& entry : entries) {
        auto item = TRY(item_from(entry));
        items.push_back(std::move(item));
      }
    } else {
      auto item = TRY(item_from(entries));
      items.push_back(std::move(item));
    }
    for (const auto& item : items) {
      if (item->kind == MenuKind::Menu) return fail("a Menu cannot be an item of another menu; use a Submenu");
      // Keeps the tree free of cycles, which the recursive walks and the conversion to a shell
      // menu rely on to end. If submenu A holds B, inserting A into B is refused because A already
      // contains B; inserting A into itself is refused as well.
      if (menu_contains(*item, parent)) return fail("a menu cannot contain itself");
    }
    // `position` must be at most the size of the list, which callers ensure. With items [a, b] and
    // position 1, inserting [x, y] gives [a, x, y, b].
    parent.items.insert(parent.items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    return success();
  }

 private:
  Error invalid(std::string_view reason) const { return fail(invalid_args("options", call_.command, reason)); }

  // Copies one option into `out` if it is present and of the right type. A missing or null option
  // leaves `out` alone, so whatever default the node had before the call survives.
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

  // Fails when the id does not lead to an Image in the calling page's resources, and the whole
  // build fails with it.
  Result<std::shared_ptr<Image>> icon_from(const json& rid) {
    if (!detail::ArgType<ResourceTable::Id>::accepts(rid)) {
      return invalid("`icon` must be the resource id of an image");
    }
    return find_resource<Image>(call_, rid.get<ResourceTable::Id>());
  }

  // An item entry: `{ rid, kind? }` for a node the page holds, or the options
  // of a new one (its kind given as `kind` or told by its options).
  Result<NodePtr> item_from(const json& entry) {
    // A number or an object with `rid` refers to an existing node, so the same node can sit in
    // several menus and a change to it shows in each. Any other options in an object with `rid`
    // are not applied.
    if (entry.is_number()) return node_from(call_, entry);
    if (!entry.is_object()) return fail(invalid_args("items", call_.command, "each item must be an object"));
    if (entry.contains("rid")) return node_from(call_, entry);
    MenuKind kind = MenuKind::MenuItem;
    // A stated kind wins over the guesses below, and an unknown or non-string one is an error
    // rather than a fallback to MenuItem.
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

// Searches depth first and leaves out `menu` itself. When ids repeat, the first in that order
// wins: a match nested in the first submenu is found before one further down the top level.
NodePtr find_by_id(const MenuNode& menu, const std::string& id) {
  for (const auto& child : menu.items) {
    if (child->id == id) return child;
    if (auto found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

Result<MenuPosition> position_arg(const Invocation& call, std::string_view name) {
  auto at = TRY(arg<json>(call, name));
  // The const reference selects the read-only `operator[]`, which requires the key to exist. The
  // `contains` tests must therefore stay ahead of the lookups in the condition.
  const json& point = at;
  if (!point.is_object() || !point.contains("x") || !point.contains("y") || !point["x"].is_number() ||
      !point["y"].is_number()) {
    return fail(invalid_args(name, call.command, "expected `{ x, y }` in physical pixels"));
  }
  return MenuPosition{point["x"].get<double>(), point["y"].get<double>()};
}

// Matches names exactly, so "submenu" is refused where "Submenu" is accepted.
Result<MenuKind> kind_arg(const Invocation& call, std::string_view name) {
  auto kind_name = TRY(arg<std::string>(call, name));
  auto kind = parse_menu_kind(kind_name);
  if (!kind) {
    return fail(
        invalid_args(name, call.command,
                     "unknown kind `" + kind_name + "`, expected Menu, Submenu, MenuItem, Check, Icon or Predefined"));
  }
  return *kind;
}

// The arguments of the commands, each read in the order listed.
struct NewArgs {
  MenuKind kind = MenuKind::Menu;
  json options;
};
// Shared by the commands that need nothing but their node; which kinds are allowed is set by the
// reader given at registration.
struct OnNode {
  NodePtr node;
};
struct Insertion {
  NodePtr menu;
  json items;
  std::uint32_t position = 0;  // `insert` only
};
// `item` is read by `item_arg`, so it may be a number or a `{ rid, kind? }` object and has to
// exist as a resource of the page.
struct RemoveArgs {
  NodePtr menu;
  NodePtr item;
};
struct RemoveAtArgs {
  NodePtr menu;
  std::uint32_t position = 0;
};
struct GetArgs {
  NodePtr menu;
  std::string id;
};
struct PopupArgs {
  NodePtr menu;
  std::optional<MenuPosition> at;
};
struct SetText {
  NodePtr node;
  std::string text;
};
// Serves both `set_enabled` and `set_checked`, which read `value` from differently named
// arguments.
struct SetFlag {
  NodePtr node;
  bool value = false;
};
struct SetAccelerator {
  NodePtr node;
  // Assigned to the node as it is, so an empty value takes the shortcut away.
  std::optional<std::string> accelerator;
};
struct SetIcon {
  NodePtr node;
  std::shared_ptr<Image> icon;  // none when absent or null
};

CommandTable menu_commands(std::shared_ptr<MenuRegistry> registry) {
  CommandTable commands;
  // Capturing `r` by value copies the shared_ptr it refers to. The handlers thus share ownership
  // of the registry and do not depend on this function's parameter.
  auto& r = registry;
  const auto any_node = node_of();
  // The kind is checked while arguments are read, so handlers using `any_menu` can work on the
  // node's items without testing its kind again.
  const auto any_menu = node_of({MenuKind::Menu, MenuKind::Submenu});

  commands["new"] = with_args({required("kind", &NewArgs::kind, kind_arg), optional("options", &NewArgs::options)},
                              [r](const Invocation& call, const NewArgs& args) {
                                // Looked up before building, so nothing is created when there is
                                // no table to own the node.
                                auto table = table_of(call);
                                if (!table) return call.reject(table.error());
                                auto node = Builder(call, *r).build(args.kind, args.options);
                                if (!node) return call.reject(node.error());
                                (*node)->rid = (*table)->add(*node);
                                // The id is returned beside the resource id because it may have
                                // been generated, and menu events carry only that id.
                                call.resolve(json::array({(*node)->rid, (*node)->id}));
                              });

  // Common end of `append`, `prepend` and `insert`, which differ only in the position they pass.
  // It expects a position already known to be within the list.
  auto insertion = [r](const Invocation& call, const Insertion& args, std::size_t position) {
    auto inserted = Builder(call, *r).insert(*args.menu, args.items, position);
    if (!inserted) return call.reject(inserted.error());
    r->changed(*args.menu);
    call.resolve(nullptr);
  };
  commands["append"] = with_args(
      {required("rid", &Insertion::menu, any_menu), required("items", &Insertion::items)},
      [insertion](const Invocation& call, const Insertion& args) { insertion(call, args, args.menu->items.size()); });
  commands["prepend"] =
      with_args({required("rid", &Insertion::menu, any_menu), required("items", &Insertion::items)},
                [insertion](const Invocation& call, const Insertion& args) { insertion(call, args, 0); });
  commands["insert"] =
      with_args({required("rid", &Insertion::menu, any_menu), required("items", &Insertion::items),
                 required("position", &Insertion::position)},
                [insertion](const Invocation& call, const Insertion& args) {
                  // A position equal to the size is allowed and appends: in a menu of 3 items, 3
                  // is accepted and 4 is refused.
                  if (args.position > args.menu->items.size()) {
                    return call.reject("position " + std::to_string(args.position) + " is past the end of a menu of " +
                                       std::to_string(args.menu->items.size()) + " items");
                  }
                  insertion(call, args, args.position);
                });

  commands["remove"] =
      with_args({required("rid", &RemoveArgs::menu, any_menu), required("item", &RemoveArgs::item, item_arg)},
                [r](const Invocation& call, const RemoveArgs& args) {
                  auto& items = args.menu->items;
                  // Compares node pointers, not ids or texts, and looks only at direct children.
                  // If the node is listed twice, one call removes the first occurrence.
                  auto found = std::find(items.begin(), items.end(), args.item);
                  if (found == items.end()) return call.reject("the item is not in this menu");
                  items.erase(found);
                  r->changed(*args.menu);
                  call.resolve(nullptr);
                });

  commands["remove_at"] =
      with_args({required("rid", &RemoveAtArgs::menu, any_menu), required("position", &RemoveAtArgs::position)},
                [r](const Invocation& call, const RemoveAtArgs& args) {
                  // Taken before the erase, so a missing table rejects the call while the item is
                  // still in its menu.
                  auto table = table_of(call);
                  if (!table) return call.reject(table.error());
                  auto& items = args.menu->items;
                  // Past the end is no error here, unlike in `insert`: position 2 in a menu of 2
                  // items resolves to null and changes nothing.
                  if (args.position >= items.size()) return call.resolve(nullptr);
                  // This copy keeps the node alive after the erase, when the menu may have been
                  // its last owner, until `describe` puts it in the table.
                  NodePtr removed = items[args.position];
                  items.erase(items.begin() + args.position);
                  r->changed(*args.menu);
                  call.resolve(describe(**table, removed));
                });

  commands["items"] =
      with_args({required("rid", &OnNode::node, any_menu)}, [](const Invocation& call, const OnNode& args) {
        auto table = table_of(call);
        if (!table) return call.reject(table.error());
        json items = json::array();
        // Listing can add resources: children without a valid id in this table receive one here
        // and keep it for later calls.
        for (const auto& item : args.node->items) items.push_back(describe(**table, item));
        call.resolve(items);
      });

  commands["get"] = with_args({required("rid", &GetArgs::menu, any_menu), required("id", &GetArgs::id)},
                              [](const Invocation& call, const GetArgs& args) {
                                auto table = table_of(call);
                                if (!table) return call.reject(table.error());
                                auto found = find_by_id(*args.menu, args.id);
                                // No match is a normal answer and resolves to null instead of
                                // rejecting.
                                call.resolve(found ? describe(**table, found) : json());
                              });

  commands["popup"] =
      with_args({required("rid", &PopupArgs::menu, any_menu), optional("at", &PopupArgs::at, position_arg)},
                [](const Invocation& call, const PopupArgs& args) {
                  // Converts the tree as it is now. No watch is set up for a popup, so `changed`
                  // does not reapply it after later edits.
                  call.app->popup_menu(call.window_label, to_shell_menu(*args.menu, menu_labels(*call.app)), args.at);
                  call.resolve(nullptr);
                });

  commands["create_default"] = [r](const Invocation& call) {
    auto table = table_of(call);
    if (!table) return call.reject(table.error());
    const auto& context = call.app->context();
    auto root = nodes_from_shell_menu(standard_menu(context.config.product_name, context.package));
    // The whole tree is tracked so that its check items can be flipped on activation, but only the
    // root gets a resource id here. The page obtains the others through `items` or `get`.
    track_tree(*r, root);
    root->rid = (*table)->add(root);
    call.resolve(json::array({root->rid, root->id}));
  };

  // Only a Menu can be installed in a fixed place; a Submenu can still be popped up through
  // `any_menu`.
  const auto root_menu = node_of({MenuKind::Menu});
  commands["set_as_app_menu"] =
      with_args({required("rid", &OnNode::node, root_menu)}, [r](const Invocation& call, const OnNode& args) {
        // The callback stays in the registry as long as the watch does, so it holds the
        // application weakly and does nothing once that is gone.
        std::weak_ptr<Application> weak_app = call.app;
        // The watch shares ownership of the node, so the installed menu keeps working after the
        // page closes its resource. It applies the menu at once and again on later changes.
        r->watch("app", args.node, [weak_app](const MenuNode& root) {
          if (auto app = weak_app.lock()) app->set_app_menu(to_shell_menu(root, menu_labels(*app)));
        });
        call.resolve(nullptr);
      });

  commands["set_as_window_menu"] =
      with_args({required("rid", &OnNode::node, root_menu)}, [r](const Invocation& call, const OnNode& args) {
        std::weak_ptr<Application> weak_app = call.app;
        // The prefix gives each window its own place and keeps a window labelled "app" apart from
        // the application menu. The label is copied because the callback outlives this call.
        r->watch("window:" + call.window_label, args.node, [weak_app, label = call.window_label](const MenuNode& root) {
          if (auto app = weak_app.lock()) app->set_window_menu(label, to_shell_menu(root, menu_labels(*app)));
        });
        call.resolve(nullptr);
      });

  // The Window and Help menus are the ones the system fills in on some
  // desktops; here they keep the shell's reserved ids, which is all a
  // GTK menu bar knows of them.
  auto system_role = [r](std::string_view system_id) {
    return with_args({required("rid", &OnNode::node, node_of({MenuKind::Submenu}))},
                     [r, system_id](const Invocation& call, const OnNode& args) {
                       // The node's own id is kept, so `get` still finds it; the conversion to a
                       // shell menu puts the reserved id in its place.
                       args.node->system_id = std::string(system_id);
                       r->changed(*args.node);
                       call.resolve(nullptr);
                     });
  };
  commands["set_as_windows_menu_for_nsapp"] = system_role(kWindowMenuId);
  commands["set_as_help_menu_for_nsapp"] = system_role(kHelpMenuId);

  commands["text"] = with_args({required("rid", &OnNode::node, any_node)},
                               [](const Invocation& call, const OnNode& args) { call.resolve(args.node->text); });
  commands["set_text"] = with_args({required("rid", &SetText::node, any_node), required("text", &SetText::text)},
                                   [r](const Invocation& call, const SetText& args) {
                                     // The setters share this order: edit the node, call
                                     // `changed`, then resolve. `changed` converts the tree on the
                                     // spot, so calling it before the edit would show the old
                                     // value.
                                     args.node->text = args.text;
                                     r->changed(*args.node);
                                     call.resolve(nullptr);
                                   });

  commands["is_enabled"] =
      with_args({required("rid", &OnNode::node, any_node)},
                [](const Invocation& call, const OnNode& args) { call.resolve(args.node->enabled); });
  commands["set_enabled"] = with_args({required("rid", &SetFlag::node, any_node), required("enabled", &SetFlag::value)},
                                      [r](const Invocation& call, const SetFlag& args) {
                                        args.node->enabled = args.value;
                                        r->changed(*args.node);
                                        call.resolve(nullptr);
                                      });

  commands["set_accelerator"] =
      with_args({required("rid", &SetAccelerator::node,
                          node_of({MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon, MenuKind::Predefined})),
                 optional("accelerator", &SetAccelerator::accelerator)},
                [r](const Invocation& call, const SetAccelerator& args) {
                  args.node->accelerator = args.accelerator;
                  r->changed(*args.node);
                  call.resolve(nullptr);
                });

  const auto check = node_of({MenuKind::Check});
  commands["is_checked"] =
      with_args({required("rid", &OnNode::node, check)},
                [](const Invocation& call, const OnNode& args) { call.resolve(args.node->checked); });
  commands["set_checked"] = with_args({required("rid", &SetFlag::node, check), required("checked", &SetFlag::value)},
                                      [r](const Invocation& call, const SetFlag& args) {
                                        // Sets this one node only, while choosing an item flips
                                        // every tracked check node with the same id.
                                        args.node->checked = args.value;
                                        r->changed(*args.node);
                                        call.resolve(nullptr);
                                      });

  commands["set_icon"] = with_args({required("rid", &SetIcon::node, node_of({MenuKind::Icon})),
                                    optional("icon", &SetIcon::icon, resource_arg<Image>)},
                                   [r](const Invocation& call, const SetIcon& args) {
                                     args.node->icon = args.icon;
                                     r->changed(*args.node);
                                     call.resolve(nullptr);
                                   });
  return commands;
}

}  // namespace

// `registry_` is declared before `commands_` and so is initialized first; swapping the
// declarations would hand the commands an unset pointer.
CoreMenuPlugin::CoreMenuPlugin() : registry_(std::make_shared<MenuRegistry>()), commands_(menu_commands(registry_)) {}

Result<void> CoreMenuPlugin::initialize(const std::shared_ptr<Application>& app, const nlohmann::json&) {
  std::weak_ptr<Application> weak_app = app;
  // The sink owns a share of the registry but refers to the application weakly, so that holding
  // the sink does not keep the application alive.
  app->set_menu_activation_sink([weak_app, registry = registry_](const std::string& label, const std::string& id) {
    auto live_app = weak_app.lock();
    if (!live_app) return;
    // Flipped before the event goes out, so a page that asks `is_checked` on receiving it gets the
    // new state.
    auto flipped = registry->item_activated(id);
    if (auto bus = event_bus(*live_app)) bus->emit_to(EventTarget::window(label), kMenuEventName, id);
    // Other places showing the same check items catch up once the menu
    // that was used has finished with the activation.
    if (!flipped.empty()) {
      // The nodes are captured as shared pointers, which keeps them valid until the posted task
      // runs even if the page drops them meanwhile.
      live_app->post([registry, flipped] {
        for (const auto& node : flipped) registry->changed(*node);
      });
    }
  });
  return success();
}

std::unique_ptr<Plugin> make_core_menu_plugin() { return std::make_unique<CoreMenuPlugin>(); }

// Returns null when the application has no core menu plugin, so callers must check the result.
std::shared_ptr<MenuRegistry> menu_registry(const Application& app) {
  auto* plugin = app.find_plugin<CoreMenuPlugin>();
  return plugin ? plugin->registry() : nullptr;
}

}  // namespace quorvin
