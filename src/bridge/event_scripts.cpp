/*
 * Builds the JavaScript text that records, drops and runs a page's event listeners. Listener
 * changes become a comma-separated argument list handed to `delivery_script`, while a dispatch
 * writes out its whole script so that one emission can serve several documents.
 */
#include "bridge/event_scripts.h"

#include <nlohmann/json.hpp>

#include "bridge/bridge_names.h"
#include "bridge/delivery_key.h"

namespace quorvin {

// Strips the JSON text's outer double quotes and converts what lies between. For example, a"b'c is
// written by JSON as "a\"b'c" and comes out as 'a"b\'c'.
std::string js_single_quoted(std::string_view text) {
  // The JSON writer already escapes backslashes, double quotes and control
  // characters and repairs bad UTF-8; only the quote style differs.
  const std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out = "'";
  out.reserve(json.size() + 2);
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const char c = json[i];
    if (c == '\\') {
      // An escape is consumed as a pair, so the second half of an escaped backslash is not taken
      // for the start of a new escape.
      const char next = json[++i];
      if (next != '"') out += '\\';
      out += next;
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string register_listener_script(std::string_view delivery_key, std::string_view event, std::uint32_t event_id,
                                     const EventTarget& target, std::uint32_t handler_id) {
  std::string arguments = js_single_quoted(event);
  arguments += ", ";
  arguments += std::to_string(event_id);
  arguments += ", ";
  arguments += to_json(target).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  arguments += ", ";
  arguments += std::to_string(handler_id);
  return delivery_script("listen", delivery_key, arguments);
}

std::string unregister_listener_script(std::string_view delivery_key, std::string_view event, std::uint32_t event_id) {
  return delivery_script("unlisten", delivery_key, js_single_quoted(event) + ", " + std::to_string(event_id));
}

std::string dispatch_event_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<DocumentListenerIds>& deliveries) {
  // Both lookups are guarded, so in a page without the bridge object or its deliveries member the
  // script does nothing.
  std::string script = "(function () { const bridge = window['";
  script += bridge_names::kBridgeObject;
  script += "']; const deliveries = bridge && bridge['";
  script += kDeliveriesMember;
  script += "']; if (deliveries) deliveries.emit({event: ";
  script += js_single_quoted(event);
  script += ", payload: ";
  // Spliced in as it stands, so text that is not one JSON value would break the whole script.
  script += payload_json;
  script += "}, [";
  bool first = true;
  for (const auto& [key, ids] : deliveries) {
    if (!first) script += ", ";
    first = false;
    // The key's form was checked when the call that registered the
    // listener arrived; a key of another form is never written out.
    script += "['" + delivery_key_or_none(key) + "', " + nlohmann::json(ids).dump() + "]";
  }
  script += "]); })();";
  return script;
}

}  // namespace quorvin
