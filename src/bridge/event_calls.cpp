#include "bridge/event_calls.h"

#include <nlohmann/json.hpp>

#include "bridge/delivery_key.h"

namespace quorvin {
namespace {

// Names from outside may hold bytes that are not UTF-8; they go as U+FFFD.
std::string json_text(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageCall register_listener_call(std::string_view delivery_key, std::string_view event, std::uint32_t event_id,
                                const EventTarget& target, std::uint32_t handler_id) {
  return delivery_call(
      "listen", delivery_key,
      {json_text(event), std::to_string(event_id),
       to_json(target).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), std::to_string(handler_id)});
}

PageCall unregister_listener_call(std::string_view delivery_key, std::string_view event, std::uint32_t event_id) {
  return delivery_call("unlisten", delivery_key, {json_text(event), std::to_string(event_id)});
}

PageCall dispatch_event_call(std::string_view event, std::string_view payload_json,
                             const std::vector<DocumentListenerIds>& deliveries) {
  std::string event_data = "{\"event\":";
  event_data += json_text(event);
  event_data += ",\"payload\":";
  event_data += payload_json;
  event_data += '}';
  nlohmann::json by_document = nlohmann::json::array();
  // The key's form was checked when the call that registered the listener
  // arrived; a key of another form is never written out.
  for (const auto& [key, ids] : deliveries) by_document.push_back({delivery_key_or_none(key), ids});
  // The one delivery without a key first: each document's ids name theirs.
  return {delivery_path("emit"), {std::move(event_data), by_document.dump()}};
}

}  // namespace quorvin
