// The calls by which the native side keeps a page's listener registry and
// delivers events into it. Each names the delivery key of the document that
// registered the listeners, and does nothing in any other document. Every
// value from outside (names, targets, payloads) reaches the page as JSON
// data, never as code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/event_target.h"
#include "shell/page_call.h"

namespace quorvin {

// Any thread. In the document with `delivery_key`, records the listener
// `event_id` of `event` with its target and page callback.
PageCall register_listener_call(std::string_view delivery_key, std::string_view event, std::uint32_t event_id,
                                const EventTarget& target, std::uint32_t handler_id);

// Any thread. In the document with `delivery_key`, drops the callback of
// listener `event_id` of `event` (its registry entry stays).
PageCall unregister_listener_call(std::string_view delivery_key, std::string_view event, std::uint32_t event_id);

// The listener ids one emission reaches in one document, by that
// document's delivery key.
using DocumentListenerIds = std::pair<std::string, std::vector<std::uint32_t>>;

// Any thread. One emission to one web view: `{"event": "<name>",
// "payload": <payload_json>}` for each document's listeners among
// `deliveries`; each document runs only its own. `payload_json` must be
// one JSON text.
PageCall dispatch_event_call(std::string_view event, std::string_view payload_json,
                             const std::vector<DocumentListenerIds>& deliveries);

}  // namespace quorvin
