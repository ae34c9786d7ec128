// The `menu` core plugin: pages build menus, submenus and items as
// resources (bridge/menu_resource.h), change them, install a menu as the
// application's or their window's menu, and pop one up. Choosing one of the
// page's items reaches the page as "quorvin-shell://menu-event" with the
// item's id.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "plugins/menu_resource.h"
#include "shell/plugin.h"

namespace quorvin {

// The event name activations reach pages by.
inline constexpr const char* kMenuEventName = "quorvin-shell://menu-event";

class CoreMenuPlugin : public Plugin {
 public:
  CoreMenuPlugin();

  static constexpr std::string_view kName = "menu";
  std::string name() const override { return std::string(kName); }
  Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) override;
  const CommandTable& commands() const override { return commands_; }

  // Any thread.
  const std::shared_ptr<MenuRegistry>& registry() const { return registry_; }

 private:
  std::shared_ptr<MenuRegistry> registry_;
  CommandTable commands_;
};

// Main thread.
std::unique_ptr<Plugin> make_core_menu_plugin();

}  // namespace quorvin
