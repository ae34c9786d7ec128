// How window geometry and window arguments look on the bridge: positions
// `{ x, y }`, sizes `{ width, height }` (physical pixels), monitors, and the
// decoding of the `value` argument of the window and web-view setters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/backend.h"
#include "shell/invocation.h"

namespace quorvin {

// Any thread. The answer of a command this platform cannot carry out:
// "`{command}` is not supported on this platform".
std::string unsupported_command(std::string_view command);

// Any thread. Bridge forms of the geometry types.
nlohmann::json position_json(const PhysicalPosition& position);
nlohmann::json size_json(const PhysicalSize& size);
// A monitor, or null for none.
nlohmann::json monitor_json(const std::optional<MonitorInfo>& monitor);

// Any thread. The monitor whose area holds the physical point, if any.
std::optional<MonitorInfo> monitor_at(const WindowState& state, double x, double y);

// Any thread. Decoders of a call's `value` argument; failures are the
// "invalid args `value` for command ..." texts.
Result<PhysicalSize> size_value(const Invocation& call);
Result<std::optional<PhysicalSize>> optional_size_value(const Invocation& call);  // null allowed
Result<PhysicalPosition> position_value(const Invocation& call);
// `{ minWidth?, minHeight?, maxWidth?, maxHeight? }`: the limits it sets
// (an unset bound of a set limit is 0 for a minimum and unbounded for a
// maximum); nullopt for a limit none of whose bounds is given.
struct SizeConstraints {
  std::optional<PhysicalSize> min;
  std::optional<PhysicalSize> max;
};
Result<SizeConstraints> size_constraints_value(const Invocation& call);
// "North", "NorthEast", ... "NorthWest".
Result<ResizeEdge> resize_edge_value(const Invocation& call);
// "light" → false, "dark" → true, null → nullopt.
Result<std::optional<bool>> theme_value(const Invocation& call);
// "critical" → true, "informational" → false, null → nullopt.
Result<std::optional<bool>> attention_value(const Invocation& call);
// A colour as [r, g, b] or [r, g, b, a] (0–255) or "#rrggbb" / "#rrggbbaa";
// null → nullopt.
Result<std::optional<std::array<int, 4>>> color_value(const Invocation& call);
// A cursor icon name in lower camel case ("default", "pointer", "text",
// "notAllowed", ...) → its CSS name ("not-allowed").
Result<std::string> cursor_icon_value(const Invocation& call);

}  // namespace quorvin
