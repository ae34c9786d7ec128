/*
 * Converts event targets between the tagged JSON pages write and the native type, and decides
 * which listeners an emission reaches. One table of names serves both directions, so reading and
 * writing agree on the spelling.
 */
#include "bridge/event_target.h"

#include <array>
#include <string_view>
#include <utility>

#include "bridge/json_types.h"

namespace quorvin {
namespace {

using Kind = EventTarget::Kind;

// A new kind needs a row here, or to_json leaves out `kind`. The error text at the end of
// parse_event_target repeats the names by hand and has to follow.
constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds = {{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

bool has_label(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

}  // namespace

Result<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "internally tagged enum EventTarget"));
  auto kind = value.find("kind");
  if (kind == value.end()) return fail("missing field `kind`");
  if (!kind->is_string()) return fail(invalid_type(*kind, "variant identifier"));
  const std::string& name = kind->get_ref<const std::string&>();
  for (const auto& [text, parsed] : kKinds) {
    if (text != name) continue;
    EventTarget target{parsed, {}};
    // A label sent with `Any` or `App` is ignored, not refused. The stored label stays empty, so
    // two `App` targets compare equal whatever the pages sent.
    if (has_label(parsed)) {
      auto label = value.find("label");
      if (label == value.end()) return fail("missing field `label`");
      if (!label->is_string()) return fail(invalid_type(*label, "a string"));
      target.label = label->get<std::string>();
    }
    return target;
  }
  return fail("unknown variant `" + name +
              "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
}

nlohmann::json to_json(const EventTarget& target) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [text, kind] : kKinds) {
    if (kind == target.kind) value["kind"] = std::string(text);
  }
  if (has_label(target.kind)) value["label"] = target.label;
  return value;
}

bool listener_matches(const EventTarget& listener, const std::optional<EventTarget>& emission) {
  if (listener.kind == Kind::Any || !emission) return true;
  // An emission to AnyLabel `main` reaches Window, Webview and WebviewWindow listeners for `main`,
  // but not an App listener or a Window listener for `other`.
  if (emission->kind == Kind::AnyLabel) {
    return (listener.kind == Kind::Window || listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow) &&
           listener.label == emission->label;
  }
  // Kind and label must both agree: an emission to Window `main` does not reach a WebviewWindow
  // listener for `main`.
  return listener == *emission;
}

}  // namespace quorvin
