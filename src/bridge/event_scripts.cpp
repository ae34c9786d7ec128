/*
 * Builds the JavaScript text that records a listener in a page's registry or hands an event to the
 * listeners named by id. Both scripts are self-invoking functions, so their constants stay out of
 * the page's global scope. Event names go through js_single_quoted, while targets and id lists are
 * written as JSON, which reads as a JavaScript expression.
 */
#include "bridge/event_scripts.h"

#include <nlohmann/json.hpp>

#include "bridge/bridge_names.h"

namespace quorvin {

std::string js_single_quoted(std::string_view text) {
  // The JSON writer already escapes backslashes, double quotes and control
  // characters and repairs bad UTF-8; only the quote style differs.
  const std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out = "'";
  out.reserve(json.size() + 2);
  // The bounds skip the double quotes the writer put around the text. An escape is consumed as a
  // pair, so its second character is never taken for the start of another: `a"b'` is dumped as
  // `"a\"b'"` and comes out as `'a"b\''`.
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const char c = json[i];
    if (c == '\\') {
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

std::string register_listener_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                                     std::uint32_t handler_id) {
  std::string script = "(function () { const name = '";
  script += bridge_names::kListenerRegistry;
  // Objects without a prototype keep an event named `constructor` from finding an inherited member
  // and passing the existence test.
  script += "'; if (!window[name]) window[name] = Object.create(null); const registry = window[name]; const event = ";
  script += js_single_quoted(event);
  script += "; if (!registry[event]) registry[event] = Object.create(null); Object.defineProperty(registry[event], ";
  script += std::to_string(event_id);
  script += ", { value: { target: ";
  script += to_json(target).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  script += ", handlerId: ";
  script += std::to_string(handler_id);
  script += " }, configurable: true, enumerable: false, writable: false }); })();";
  return script;
}

std::string dispatch_event_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids) {
  std::string script = "(function () { const dispatch = window['";
  script += bridge_names::kListenerDispatch;
  script += "']; if (dispatch) dispatch({event: ";
  script += js_single_quoted(event);
  script += ", payload: ";
  // Pasted as it stands, so it must already be valid JSON text; an empty string would make the
  // script a syntax error.
  script += payload_json;
  script += "}, ";
  script += nlohmann::json(ids).dump();
  script += "); })();";
  return script;
}

}  // namespace quorvin
