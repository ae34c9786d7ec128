// The `event` plugin: pages listen to, stop listening to and emit events
// ("plugin:event|listen", "unlisten", "emit", "emit_to"). It owns the
// application's event bus and receives the shell's window events.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/event_bus.h"
#include "shell/plugin.h"

namespace quorvin {

class EventPlugin : public Plugin {
 public:
  EventPlugin();

  static constexpr std::string_view kName = "event";
  std::string name() const override { return std::string(kName); }
  Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) override;
  const CommandTable& commands() const override { return commands_; }

  // Any thread. Null before initialisation.
  const std::shared_ptr<EventBus>& bus() const { return bus_; }

 private:
  std::shared_ptr<EventBus> bus_;
  CommandTable commands_;
};

// Main thread.
std::unique_ptr<Plugin> make_event_plugin();

// Any thread. The `event` argument of a call, checked against the naming
// rule; the error is the full argument-decoding failure text.
Result<std::string> event_name_arg(const Invocation& call, std::string_view name);

}  // namespace quorvin
