// Where an event goes: everyone, or one of the `{ kind, label }` targets
// pages write as JSON.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvin {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // AnyLabel, Window, Webview and WebviewWindow only

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Any thread. Reads `{ "kind": ..., "label": ... }`; the error is the reason
// part of an argument-decoding failure.
Result<EventTarget> parse_event_target(const nlohmann::json& value);

// Any thread. The JSON form pages see (label present only for kinds that
// have one).
nlohmann::json to_json(const EventTarget& target);

// Any thread. Whether a listener registered for `listener` receives an
// emission addressed to `emission` (nullopt: to everyone). A listener for
// "Any" hears everything; an emission to everyone reaches every listener;
// "AnyLabel" reaches window, web-view and window-and-web-view listeners of
// that label; any other address reaches listeners of an equal target.
bool listener_matches(const EventTarget& listener, const std::optional<EventTarget>& emission);

}  // namespace quorvin
