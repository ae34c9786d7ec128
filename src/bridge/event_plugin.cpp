/*
 * Gives pages four commands to listen to, stop listening to and emit events, and ties the shell's
 * own window events to the same bus. Initialization builds the bus first, because the command
 * table and the window event sink each capture a shared pointer to it. A command decodes its
 * arguments one at a time, rejects the call on the first bad one and touches the bus only when
 * they have all passed.
 */
#include "bridge/event_plugin.h"

#include "bridge/bridge_names.h"
#include "bridge/command_args.h"
#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "bridge/injected_scripts.h"
#include "shell/application.h"

namespace quorvin {
namespace {

// A decoding error is handed back unchanged, while a parse error holds only the reason and is
// wrapped here with the argument's name and the command.
Result<EventTarget> target_arg(const Invocation& call, std::string_view name) {
  auto value = arg<nlohmann::json>(call, name);
  if (!value) return std::move(value).take_error();
  auto target = parse_event_target(*value);
  if (!target) return fail(invalid_args(name, call.command, target.error()));
  return target;
}

// When no window is found for the caller's label, the script is dropped without an error and the
// command still goes on to resolve.
void evaluate_in_caller(const Invocation& call, std::string script) {
  if (auto window = call.app->find_window(call.webview_label)) window->evaluate_script(std::move(script));
}

CommandTable event_commands(const std::shared_ptr<EventBus>& bus) {
  CommandTable table;
  table["listen"] = [bus](const Invocation& call) {
    auto event = event_name_arg(call, "event");
    if (!event) return call.reject(event.error());
    auto target = target_arg(call, "target");
    if (!target) return call.reject(target.error());
    auto handler = arg<std::uint32_t>(call, "handler");
    if (!handler) return call.reject(handler.error());
    const std::uint32_t id = EventBus::next_event_id();
    // The bus records the listener before the page is told of it, and the page learns the id last,
    // when the call resolves.
    bus->add_page_listener(call.webview_label, *event, id, *target, *handler);
    evaluate_in_caller(call, register_listener_script(*event, id, *target, *handler));
    call.resolve(id);
  };
  table["unlisten"] = [bus](const Invocation& call) {
    auto event = event_name_arg(call, "event");
    if (!event) return call.reject(event.error());
    auto id = arg<std::uint32_t>(call, "eventId");
    if (!id) return call.reject(id.error());
    bus->remove_page_listener(call.webview_label, *event, *id);
    evaluate_in_caller(call, unregister_listener_script(js_single_quoted(*event), std::to_string(*id)));
    call.resolve(nullptr);
  };
  table["emit"] = [bus](const Invocation& call) {
    auto event = event_name_arg(call, "event");
    if (!event) return call.reject(event.error());
    auto payload = optional_arg<nlohmann::json>(call, "payload");
    if (!payload) return call.reject(payload.error());
    // A missing payload is emitted as JSON null.
    bus->emit(*event, payload->value_or(nullptr));
    call.resolve(nullptr);
  };
  table["emit_to"] = [bus](const Invocation& call) {
    // The target is checked before the event name, so a call with both wrong reports the target.
    auto target = target_arg(call, "target");
    if (!target) return call.reject(target.error());
    auto event = event_name_arg(call, "event");
    if (!event) return call.reject(event.error());
    auto payload = optional_arg<nlohmann::json>(call, "payload");
    if (!payload) return call.reject(payload.error());
    bus->emit_to(*target, *event, payload->value_or(nullptr));
    call.resolve(nullptr);
  };
  return table;
}

}  // namespace

Result<std::string> event_name_arg(const Invocation& call, std::string_view name) {
  auto event = arg<std::string>(call, name);
  if (!event) return event;
  if (!is_valid_event_name(*event)) return fail(invalid_args(name, call.command, kEventNameRuleText));
  return event;
}

EventPlugin::EventPlugin() = default;

Result<void> EventPlugin::initialize(const std::shared_ptr<Application>& app, const nlohmann::json&) {
  bus_ = std::make_shared<EventBus>(app);
  commands_ = event_commands(bus_);
  // The shell's own window events go to the window concerned.
  app->set_window_event_sink(
      [bus = bus_](const std::string& label, const std::string& suffix, const nlohmann::json& payload) {
        bus->emit_to(EventTarget::window(label), std::string(bridge_names::kEventPrefix) + suffix, payload);
      });
  return success();
}

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

// Null when no plugin is found as "event" or the one found has another type; the cast also turns a
// null pointer into null.
std::shared_ptr<EventBus> event_bus(const Application& app) {
  auto* plugin = dynamic_cast<EventPlugin*>(app.find_plugin("event"));
  return plugin ? plugin->bus() : nullptr;
}

}  // namespace quorvin
