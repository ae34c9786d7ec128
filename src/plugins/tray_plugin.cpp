#include "plugins/tray_plugin.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/image.h"
#include "bridge/channel.h"
#include "bridge/command_args.h"
#include "bridge/event_bus.h"
#include "bridge/resource_table.h"
#include "plugins/menu_plugin.h"
#include "plugins/menu_resource.h"
#include "shell/application.h"

namespace quorvin {
namespace {

// One icon of the application. The plugin's registry owns it by id; pages
// hold it through resource ids. Once removed, `native` is gone and the
// page's resource id only answers that it was removed.
struct TrayEntry {
  std::string id;
  std::unique_ptr<TrayIcon> native;
  std::optional<Channel> handler;
};

// The application's own icon stands in wherever a page gives none, so an
// icon never shows up blank.
std::optional<Image> application_icon(const Application& app) {
  const Image& icon = app.context().icon;
  if (!icon.has_pixels()) return std::nullopt;
  return icon;
}

// A member of the `options` argument of `new`: absent or null gives nothing.
template <class T>
Result<std::optional<T>> option(const Invocation& call, const nlohmann::json& options, std::string_view key) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::optional<T>();
  if (!detail::ArgType<T>::accepts(*found)) {
    // Worded as the `menu` plugin words its options.
    return fail(
        invalid_args("options", call.command,
                     "`" + std::string(key) + "`: " + detail::type_mismatch(*found, detail::ArgType<T>::expected)));
  }
  return std::optional<T>(found->get<T>());
}

Result<std::optional<Image>> icon_from(const Invocation& call, std::optional<ResourceTable::Id> rid) {
  if (!rid) return application_icon(*call.app);
  auto image = TRY(find_resource<Image>(call, *rid));
  return std::optional<Image>(*image);
}

// The page's menu `rid` that a tray icon is to show: a menu or a submenu.
Result<std::shared_ptr<MenuNode>> menu_node_from(const Invocation& call, std::optional<ResourceTable::Id> rid) {
  if (!rid) return std::shared_ptr<MenuNode>();
  auto node = find_resource<MenuNode>(call, *rid);
  if (!node) return node;
  if (!(*node)->has_items()) {
    return fail("resource id " + std::to_string(*rid) + " is a " + std::string(menu_kind_name((*node)->kind)) +
                ", not a Menu");
  }
  return node;
}

// The arguments of the commands on one icon, each read in the order listed.
template <class T>
struct IconValue {
  std::shared_ptr<TrayEntry> icon;  // `rid`
  T value{};
};
struct IconAsTemplate {
  std::shared_ptr<TrayEntry> icon;  // `rid`
  std::optional<ResourceTable::Id> image;
  bool as_template = false;
};
struct ById {
  std::string id;
};

class CoreTrayPlugin : public Plugin {
 public:
  CoreTrayPlugin() {
    using Text = IconValue<std::optional<std::string>>;
    using Flag = IconValue<bool>;
    using ResourceId = IconValue<std::optional<ResourceTable::Id>>;
    table_ = {
        {"new", [this](const Invocation& call) { create(call); }},
        {"get_by_id", with_args({required("id", &ById::id)},
                                [this](const Invocation& call, const ById& args) { get_by_id(call, args.id); })},
        {"remove_by_id", with_args({required("id", &ById::id)},
                                   [this](const Invocation& call, const ById& args) { remove_by_id(call, args.id); })},
        {"set_icon",
         with_args({required("rid", &ResourceId::icon, live_entry), optional("value", &ResourceId::value)}, set_icon)},
        {"set_menu",
         with_args({required("rid", &ResourceId::icon, live_entry), optional("value", &ResourceId::value)}, set_menu)},
        {"set_tooltip", with_args({required("rid", &Text::icon, live_entry), optional("value", &Text::value)},
                                  [](const Invocation& call, const Text& args) {
                                    args.icon->native->set_tooltip(args.value);
                                    call.resolve(nullptr);
                                  })},
        {"set_title", with_args({required("rid", &Text::icon, live_entry), optional("value", &Text::value)},
                                [](const Invocation& call, const Text& args) {
                                  args.icon->native->set_title(args.value);
                                  call.resolve(nullptr);
                                })},
        {"set_visible", with_args({required("rid", &Flag::icon, live_entry), required("value", &Flag::value)},
                                  [](const Invocation& call, const Flag& args) {
                                    args.icon->native->set_visible(args.value);
                                    call.resolve(nullptr);
                                  })},
        {"set_temp_dir_path", with_args({required("rid", &Text::icon, live_entry), optional("value", &Text::value)},
                                        [](const Invocation& call, const Text& args) {
                                          answer(call, args.icon->native->set_temp_dir_path(args.value));
                                        })},
        {"set_icon_as_template", with_args({required("rid", &Flag::icon, live_entry), required("value", &Flag::value)},
                                           [](const Invocation& call, const Flag& args) {
                                             args.icon->native->set_icon_as_template(args.value);
                                             call.resolve(nullptr);
                                           })},
        {"set_icon_with_as_template",
         with_args({required("rid", &IconAsTemplate::icon, live_entry), optional("icon", &IconAsTemplate::image),
                    required("asTemplate", &IconAsTemplate::as_template)},
                   set_icon_with_as_template)},
        {"set_show_menu_on_left_click",
         with_args({required("rid", &Flag::icon, live_entry), required("value", &Flag::value)},
                   [](const Invocation& call, const Flag& args) {
                     args.icon->native->set_show_menu_on_left_click(args.value);
                     call.resolve(nullptr);
                   })},
    };
  }

  std::string name() const override { return "tray"; }
  const CommandTable& commands() const override { return table_; }

  void on_event(const std::shared_ptr<Application>& app, const RunEvent& event) override {
    // Icons leave the tray (and their files the disk) with the application.
    if (event.kind == RunEventKind::Exit) {
      for (auto& [id, entry] : icons_) drop(*app, *entry);
      icons_.clear();
    }
  }

 private:
  void create(const Invocation& call) {
    const nlohmann::json* given = find_arg(call, "options");
    const nlohmann::json options = given && !given->is_null() ? *given : nlohmann::json::object();
    if (!options.is_object()) {
      return call.reject(
          invalid_args("options", call.command, detail::type_mismatch(options, "struct TrayIconOptions")));
    }
    std::string failure;
    auto read = [&]<class T>(std::string_view key, std::optional<T>& out) {
      if (!failure.empty()) return;
      auto value = option<T>(call, options, key);
      if (value) {
        out = *value;
      } else {
        failure = value.error();
      }
    };
    std::optional<std::string> id, tooltip, title;
    std::optional<ResourceTable::Id> icon, menu;
    std::optional<bool> as_template, menu_on_left_click, show_menu_on_left_click;
    read("id", id);
    read("icon", icon);
    read("menu", menu);
    read("tooltip", tooltip);
    read("title", title);
    read("iconAsTemplate", as_template);
    read("menuOnLeftClick", menu_on_left_click);
    read("showMenuOnLeftClick", show_menu_on_left_click);
    if (!failure.empty()) return call.reject(failure);
    // The channel itself is made only once nothing can fail: a channel that
    // goes away sends the page its end record.
    const nlohmann::json* handler_arg = find_arg(call, "handler");
    const bool wants_events = handler_arg && !handler_arg->is_null();
    if (wants_events) {
      if (auto parsed = parse_channel_value(*handler_arg); !parsed) {
        return call.reject(parsed.error());
      }
    }

    TrayIconOptions native_options;
    native_options.id = id ? *id : fresh_id();
    if (icons_.contains(native_options.id)) {
      return call.reject("a tray icon with the id `" + native_options.id + "` already exists");
    }
    auto image = icon_from(call, icon);
    if (!image) return call.reject(image.error());
    native_options.icon = std::move(image).value();
    auto menu_node = menu_node_from(call, menu);
    if (!menu_node) return call.reject(menu_node.error());
    native_options.tooltip = tooltip;
    native_options.title = title;
    native_options.icon_as_template = as_template.value_or(false);
    // The newer name wins when a page sends both.
    native_options.show_menu_on_left_click = show_menu_on_left_click.value_or(menu_on_left_click.value_or(true));

    auto table = resource_table_of(*call.app, call.webview_label);
    if (!table) return call.reject("failed to acquire webview reference");
    auto entry = std::make_shared<TrayEntry>();
    entry->id = native_options.id;
    auto native = call.app->create_tray_icon(native_options, callbacks(call.app, entry));
    if (!native) return call.reject(native.error());
    entry->native = std::move(native).value();
    if (wants_events) {
      auto channel = Channel::from_arg(call, "handler");
      if (channel) entry->handler = std::move(channel).value();
    }
    show_menu(*call.app, entry, *menu_node);
    icons_.emplace(entry->id, entry);
    const auto rid = table->add(entry);
    call.resolve(nlohmann::json::array({rid, entry->id}));
  }

  void get_by_id(const Invocation& call, const std::string& id) {
    auto found = icons_.find(id);
    if (found == icons_.end()) return call.resolve(nullptr);
    auto table = resource_table_of(*call.app, call.webview_label);
    if (!table) return call.reject("failed to acquire webview reference");
    call.resolve(table->add(found->second));
  }

  // Removing an id that names no icon is not an error: the icon is gone
  // either way.
  void remove_by_id(const Invocation& call, const std::string& id) {
    auto found = icons_.find(id);
    if (found != icons_.end()) {
      drop(*call.app, *found->second);
      icons_.erase(found);
    }
    call.resolve(nullptr);
  }

  static void set_icon(const Invocation& call, const IconValue<std::optional<ResourceTable::Id>>& args) {
    auto image = icon_from(call, args.value);
    if (!image) return call.reject(image.error());
    answer(call, args.icon->native->set_icon(*image));
  }

  static void set_menu(const Invocation& call, const IconValue<std::optional<ResourceTable::Id>>& args) {
    auto node = menu_node_from(call, args.value);
    if (!node) return call.reject(node.error());
    show_menu(*call.app, args.icon, *node);
    call.resolve(nullptr);
  }

  static void set_icon_with_as_template(const Invocation& call, const IconAsTemplate& args) {
    auto image = icon_from(call, args.image);
    if (!image) return call.reject(image.error());
    auto set = args.icon->native->set_icon(*image);
    if (set) args.icon->native->set_icon_as_template(args.as_template);
    answer(call, set);
  }

  // Main thread. Shows the page's menu `node` (or none) in the icon, and
  // keeps showing it as the page changes it.
  static void show_menu(const Application& app, const std::shared_ptr<TrayEntry>& entry,
                        const std::shared_ptr<MenuNode>& node) {
    auto registry = menu_registry(app);
    if (registry) registry->unwatch(place_of(*entry));
    if (!node) return entry->native->set_menu(std::nullopt);
    if (!registry) return entry->native->set_menu(to_shell_menu(*node, menu_labels(app)));
    std::weak_ptr<TrayEntry> weak_entry = entry;
    registry->watch(place_of(*entry), node, [weak_entry, labels = menu_labels(app)](const MenuNode& root) {
      auto live_entry = weak_entry.lock();
      if (live_entry && live_entry->native) live_entry->native->set_menu(to_shell_menu(root, labels));
    });
  }

  // The icon's name among the places the menu registry renders to.
  static std::string place_of(const TrayEntry& entry) { return "tray:" + entry.id; }

  // The icon named by the call's resource id in argument `name`, while it is
  // still in the tray.
  static Result<std::shared_ptr<TrayEntry>> live_entry(const Invocation& call, std::string_view name) {
    auto entry = resource_arg<TrayEntry>(call, name);
    if (!entry) return entry;
    if (!(*entry)->native) return fail("tray icon `" + (*entry)->id + "` was removed");
    return entry;
  }

  static void answer(const Invocation& call, const Result<void>& result) {
    if (result) return call.resolve(nullptr);
    call.reject(result.error());
  }

  static TrayIconCallbacks callbacks(const AppHandle& app, const std::shared_ptr<TrayEntry>& entry) {
    TrayIconCallbacks callbacks;
    std::weak_ptr<Application> weak_app = app;
    // As with the window's menus: check items flip in the page's model
    // first, the page hears of the choice, and every other place showing a
    // flipped item catches up once this menu has finished with it. A tray
    // belongs to no window, so the event goes to everyone.
    callbacks.menu_item_activated = [weak_app](const std::string& item_id) {
      auto live_app = weak_app.lock();
      if (!live_app) return;
      auto registry = menu_registry(*live_app);
      auto flipped = registry ? registry->item_activated(item_id) : std::vector<std::shared_ptr<MenuNode>>{};
      if (auto bus = event_bus(*live_app)) bus->emit(kMenuEventName, item_id);
      if (!flipped.empty()) {
        live_app->post([registry, flipped] {
          for (const auto& node : flipped) registry->changed(*node);
        });
      }
    };
    std::weak_ptr<TrayEntry> weak_entry = entry;
    callbacks.icon_event = [weak_entry](nlohmann::json event) {
      auto live_entry = weak_entry.lock();
      if (!live_entry || !live_entry->handler) return;
      event["id"] = live_entry->id;
      live_entry->handler->send(event);
    };
    return callbacks;
  }

  // Main thread. Takes the icon off the tray; the page's end of its handler
  // channel is closed.
  static void drop(const Application& app, TrayEntry& entry) {
    if (auto registry = menu_registry(app)) registry->unwatch(place_of(entry));
    entry.native.reset();
    if (entry.handler) entry.handler->close();
    entry.handler.reset();
  }

  std::string fresh_id() {
    std::string id;
    do {
      id = "tray-icon-" + std::to_string(++unnamed_);
    } while (icons_.contains(id));
    return id;
  }

  CommandTable table_;
  // Main thread only, like every command.
  std::map<std::string, std::shared_ptr<TrayEntry>, std::less<>> icons_;
  unsigned unnamed_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_core_tray_plugin() { return std::make_unique<CoreTrayPlugin>(); }

}  // namespace quorvin
