#include "bridge/delivery_key.h"

#include "base/ascii.h"
#include "bridge/bridge_names.h"

namespace quorvin {

std::string delivery_key_or_none(std::string_view received) {
  constexpr std::size_t kLongest = 64;
  if (received.empty() || received.size() > kLongest) return {};
  for (unsigned char c : received) {
    if (!is_ascii_alphanumeric(c) && c != '-' && c != '_') return {};
  }
  return std::string(received);
}

std::string delivery_script(std::string_view function, std::string_view delivery_key, std::string_view arguments) {
  // The key's form is checked on the way in, so it needs no escaping; it is
  // checked again here rather than trusted, since a key that is not of the
  // form must never become script.
  const std::string key = delivery_key_or_none(delivery_key);
  std::string bridge = std::string("window['") + bridge_names::kBridgeObject + "']";
  std::string script = "(function () { const deliveries = " + bridge + " && " + bridge + "['" + kDeliveriesMember +
                       "']; if (deliveries) deliveries." + std::string(function) + "('" + key + "'";
  if (!arguments.empty()) {
    script += ", ";
    script += arguments;
  }
  script += "); })();";
  return script;
}

}  // namespace quorvin
