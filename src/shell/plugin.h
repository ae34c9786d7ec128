// A shell plugin: an identifier, a command table, an optional page script,
// an initialisation hook that reads its configuration section, and a hook
// that sees every lifecycle event.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/invocation.h"
#include "shell/run_event.h"

namespace quorvin {

class Application;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // Any thread. The identifier pages use in "plugin:<name>|<command>".
  virtual std::string name() const = 0;

  // Main thread, once, while the application is built. `section` is the
  // plugin's configuration section, or JSON null when it has none. The error
  // text is the decoder's; start-up wraps it with the plugin's name.
  virtual Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) {
    (void)app;
    (void)section;
    return success();
  }

  // Main thread. Every lifecycle event, in registration order across plugins.
  virtual void on_event(const std::shared_ptr<Application>& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }

  // Any thread. Script injected into pages after the bridge's own scripts.
  virtual std::optional<std::string> page_script() const { return std::nullopt; }

  // Any thread. The commands pages may call on this plugin.
  virtual const CommandTable& commands() const {
    static const CommandTable none;
    return none;
  }
};

}  // namespace quorvin
