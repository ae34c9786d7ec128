// The scripts by which the native side keeps a page's listener registry and
// delivers events into it. Every value from outside (names, targets,
// payloads) is embedded as escaped literal data, never as code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/event_target.h"

namespace quorvin {

// Any thread. `text` as a single-quoted JavaScript string literal that reads
// back as the same text: quotes, backslashes and control characters are
// escaped; bytes that are not UTF-8 become U+FFFD.
std::string js_single_quoted(std::string_view text);

// Any thread. Makes sure the registry and its entry for `event` exist, then
// defines `registry[event][event_id] = { target, handlerId }` as a
// configurable, non-enumerable property.
std::string register_listener_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                                     std::uint32_t handler_id);

// Any thread. Calls the page's dispatch function, if present, with
// `{event: '<name>', payload: <payload_json>}` and the listener ids.
std::string dispatch_event_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint32_t>& ids);

}  // namespace quorvin
