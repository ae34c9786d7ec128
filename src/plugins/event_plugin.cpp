#include "plugins/event_plugin.h"

#include "bridge/bridge_names.h"
#include "bridge/command_args.h"
#include "bridge/event_calls.h"
#include "bridge/event_name.h"
#include "bridge/injected_scripts.h"
#include "bridge/page_state.h"
#include "shell/application.h"

namespace quorvin {
namespace {

void call_in_caller(const Invocation& call, PageCall page_call) {
  if (auto window = call.app->find_window(call.webview_label)) window->call_in_page(std::move(page_call));
}

// The arguments of the commands, each read in the order listed.
struct ListenArgs {
  std::string event;
  EventTarget target;
  std::uint32_t handler = 0;
};
struct UnlistenArgs {
  std::string event;
  std::uint32_t event_id = 0;
};
struct EmitArgs {
  EventTarget target;  // `emit_to` only
  std::string event;
  nlohmann::json payload;
};

CommandTable event_commands(const std::shared_ptr<EventBus>& bus) {
  CommandTable table;
  table["listen"] = with_args(
      {required("event", &ListenArgs::event, event_name_arg),
       required("target", &ListenArgs::target, parsed_with(parse_event_target)),
       required("handler", &ListenArgs::handler)},
      [bus](const Invocation& call, const ListenArgs& args) {
        const std::uint32_t id = EventBus::next_event_id();
        bus->add_page_listener(call.webview_label, {call.delivery_key, call.from_local_page}, args.event, id,
                               args.target, args.handler);
        call_in_caller(call, register_listener_call(call.delivery_key, args.event, id, args.target, args.handler));
        call.resolve(id);
      });
  table["unlisten"] =
      with_args({required("event", &UnlistenArgs::event, event_name_arg), required("eventId", &UnlistenArgs::event_id)},
                [bus](const Invocation& call, const UnlistenArgs& args) {
                  bus->remove_page_listener(call.webview_label, call.delivery_key, args.event, args.event_id);
                  call_in_caller(call, unregister_listener_call(call.delivery_key, args.event, args.event_id));
                  call.resolve(nullptr);
                });
  table["emit"] =
      with_args({required("event", &EmitArgs::event, event_name_arg), optional("payload", &EmitArgs::payload)},
                [bus](const Invocation& call, const EmitArgs& args) {
                  bus->emit(args.event, args.payload);
                  call.resolve(nullptr);
                });
  table["emit_to"] =
      with_args({required("target", &EmitArgs::target, parsed_with(parse_event_target)),
                 required("event", &EmitArgs::event, event_name_arg), optional("payload", &EmitArgs::payload)},
                [bus](const Invocation& call, const EmitArgs& args) {
                  bus->emit_to(args.target, args.event, args.payload);
                  call.resolve(nullptr);
                });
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
  // The rest of the application, the page bridge among them, reaches the
  // bus through the page state, never through this plugin.
  page_state(*app)->set_event_bus(bus_);
  // The shell's own window events go to the window concerned.
  app->set_window_event_sink(
      [bus = bus_](const std::string& label, const std::string& suffix, const nlohmann::json& payload) {
        bus->emit_to(EventTarget::window(label), std::string(bridge_names::kEventPrefix) + suffix, payload);
      });
  return success();
}

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace quorvin
