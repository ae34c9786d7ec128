/*
 * Assembles the list of scripts a page runs at document start, filling run-time values into
 * embedded script text. The order matters: the metadata script defines a property on the bridge
 * object, so that object has to exist by then, and plugin scripts follow all the built-in ones but
 * the zoom keys. Values go in as JSON literals, numbers or fixed code, which keeps each filled
 * script valid JavaScript.
 */
#include "bridge/injected_scripts.h"

#include <span>

#include <nlohmann/json.hpp>

#include "bridge/bridge_names.h"
#include "bridge/channel_fetch.h"

namespace quorvin {
namespace bridge_scripts {
std::span<const unsigned char> init_js();
std::span<const unsigned char> transport_js();
std::span<const unsigned char> core_js();
std::span<const unsigned char> path_js();
std::span<const unsigned char> event_internals_js();
std::span<const unsigned char> drag_region_js();
std::span<const unsigned char> print_js();
std::span<const unsigned char> zoom_keys_js();
}  // namespace bridge_scripts

namespace {

std::string text(std::span<const unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Replaces the one placeholder `name` in `script`; values are JSON literals
// or fixed script text, never page input.
std::string fill(std::string script, std::string_view name, std::string_view value) {
  // Only the first occurrence is replaced, and a script without the placeholder comes back
  // unchanged, with no error. A placeholder used twice in a script would keep its second copy.
  auto at = script.find(name);
  if (at != std::string::npos) script.replace(at, name.size(), value);
  return script;
}

// Adds the quotes and escapes, so placeholders stand bare in the script text. Unlike the event
// calls, this uses the strict writer, which throws on bytes that are not UTF-8.
std::string json_literal(std::string_view value) { return nlohmann::json(value).dump(); }

}  // namespace

std::vector<std::string> build_injected_scripts(const InjectedScriptOptions& options) {
  std::vector<std::string> scripts;
  scripts.push_back(text(bridge_scripts::init_js()));

  std::string transport = text(bridge_scripts::transport_js());
  transport = fill(transport, "__INVOKE_KEY__", json_literal(options.invoke_key));
  transport = fill(transport, "__OS_NAME__", json_literal(bridge_names::kOsName));
  transport = fill(transport, "__FETCH_CHANNEL_DATA_COMMAND__", json_literal(bridge_names::kFetchChannelDataCommand));
  transport =
      fill(transport, "__FETCH_MANY_CHANNEL_DATA_COMMAND__", json_literal(bridge_names::kFetchManyChannelDataCommand));
  scripts.push_back(std::move(transport));

  // The property can be neither written nor redefined, so running this script twice in one
  // document would throw.
  nlohmann::json metadata = {{"currentWindow", {{"label", options.window_label}}},
                             {"currentWebview", {{"label", options.webview_label}}}};
  scripts.push_back("Object.defineProperty(window." + std::string(bridge_names::kBridgeObject) +
                    ", 'metadata', { value: " + metadata.dump() + ", writable: false, configurable: false });");

  std::string core = text(bridge_scripts::core_js());
  // With freezing off, the empty value simply removes the placeholder.
  core = fill(core, "__FREEZE_PROTOTYPE__", options.freeze_prototype ? "Object.freeze(Object.prototype);" : "");
  // Fills in a whole object, {"pattern":"brownfield"} by default.
  core = fill(core, "__PATTERN__", nlohmann::json({{"pattern", options.bridge_pattern}}).dump());
  core = fill(core, "__FETCH_CHANNEL_DATA_COMMAND__", json_literal(bridge_names::kFetchChannelDataCommand));
  core = fill(core, "__FETCH_MANY_CHANNEL_DATA_COMMAND__", json_literal(bridge_names::kFetchManyChannelDataCommand));
  core = fill(core, "__CHANNEL_ID_HEADER__", json_literal(bridge_names::kChannelIdHeader));
  // A bare number, not a quoted string.
  core = fill(core, "__FETCH_MANY_MOST_IDS__", std::to_string(kFetchManyMostIds));
  scripts.push_back(std::move(core));

  scripts.push_back(text(bridge_scripts::path_js()));
  scripts.push_back(text(bridge_scripts::event_internals_js()));
  scripts.push_back(text(bridge_scripts::drag_region_js()));
  scripts.push_back(text(bridge_scripts::print_js()));
  for (const auto& script : options.plugin_scripts) scripts.push_back(script);
  if (options.zoom_hotkeys) {
#if defined(__APPLE__)
    // The value is itself a quoted JavaScript string naming a key event property: Command on Apple
    // systems, Control elsewhere.
    scripts.push_back(fill(text(bridge_scripts::zoom_keys_js()), "__ZOOM_MODIFIER__", "'metaKey'"));
#else
    scripts.push_back(fill(text(bridge_scripts::zoom_keys_js()), "__ZOOM_MODIFIER__", "'ctrlKey'"));
#endif
  }
  return scripts;
}

}  // namespace quorvin
