#include "plugins/window_json.h"

#include <climits>
#include <map>

#include "base/ascii.h"
#include "bridge/command_args.h"

namespace quorvin {
namespace {

// A null pointer means the argument is absent, whereas a JSON null comes back as a pointer to a
// null value. Decoders that allow null therefore test for both.
const nlohmann::json* value_of(const Invocation& call) { return find_arg(call, "value"); }

Error missing_value(const Invocation& call) {
  return fail(invalid_args("value", call.command, "command " + call.command + " missing required key value"));
}

Error bad_value(const Invocation& call, const std::string& reason) {
  return fail(invalid_args("value", call.command, reason));
}

// One integer field of an object argument, within [low, high].
Result<int> int_field(const Invocation& call, const nlohmann::json& object, const char* field, long long low,
                      long long high, const char* expected) {
  auto found = object.find(field);
  if (found == object.end()) return bad_value(call, std::string("missing field `") + field + "`");
  // Integers above the signed 64-bit range wrap when read as `long long`: 18446744073709551615
  // reads as -1, which would pass the range of a coordinate. The unsigned comparison catches them;
  // it casts `high`, so `high` must not be negative. A number written as 3.0 is a float to the
  // JSON library and is refused.
  if (!found->is_number_integer() || found->get<long long>() < low ||
      (found->is_number_unsigned() && found->get<unsigned long long>() > static_cast<unsigned long long>(high)) ||
      found->get<long long>() > high) {
    return bad_value(call, std::string("field `") + field + "`: " + detail::type_mismatch(*found, expected));
  }
  // The cast keeps the value because the callers pass bounds that lie within the range of int.
  return static_cast<int>(found->get<long long>());
}

Result<PhysicalSize> size_from(const Invocation& call, const nlohmann::json& value) {
  if (!value.is_object()) return bad_value(call, detail::type_mismatch(value, "a size { width, height }"));
  auto width = TRY(int_field(call, value, "width", 0, INT_MAX, "u32"));
  auto height = TRY(int_field(call, value, "height", 0, INT_MAX, "u32"));
  return PhysicalSize{width, height};
}

// An optional non-negative integer field; absent or null gives nothing.
Result<std::optional<int>> optional_dimension(const Invocation& call, const nlohmann::json& object, const char* field) {
  auto found = object.find(field);
  if (found == object.end() || found->is_null()) return std::optional<int>();
  auto value = TRY(int_field(call, object, field, 0, INT_MAX, "u32"));
  return std::optional<int>(value);
}

// One of `names` (the value string) → its index.
template <std::size_t N>
Result<std::size_t> one_of(const Invocation& call, const char* const (&names)[N], const char* expected) {
  // Callers turn the returned index into an enum or a bool, so the order of `names` carries
  // meaning and must not be changed on its own.
  const nlohmann::json* value = value_of(call);
  if (!value) return missing_value(call);
  if (value->is_string()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (value->get<std::string>() == names[i]) return i;
    }
  }
  // A value that is no string and a string that matches no name end in the same error. Matching is
  // exact, so "Dark" is not "dark".
  return bad_value(call, detail::type_mismatch(*value, expected));
}

}  // namespace

std::string unsupported_command(std::string_view command) {
  return "`" + std::string(command) + "` is not supported on this platform";
}

// The JSON library reads a braced list of pairs that start with strings as an object, so position
// 3, 4 becomes `{"x": 3, "y": 4}`.
nlohmann::json position_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

nlohmann::json size_json(const PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

nlohmann::json monitor_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return nullptr;
  return {
      {"name", monitor->name ? nlohmann::json(*monitor->name) : nlohmann::json(nullptr)},
      {"position", position_json(monitor->position)},
      {"size", size_json(monitor->size)},
      {"workArea", {{"position", position_json(monitor->work_position)}, {"size", size_json(monitor->work_size)}}},
      {"scaleFactor", monitor->scale_factor},
  };
}

std::optional<MonitorInfo> monitor_at(const WindowState& state, double x, double y) {
  for (const auto& monitor : state.monitors) {
    // The right and bottom edges are excluded, so adjoining monitors do not both claim a point:
    // with a 1920 wide monitor at 0 and another at 1920, x = 1919.5 is on the first and x = 1920
    // on the second.
    if (x >= monitor.position.x && y >= monitor.position.y && x < monitor.position.x + monitor.size.width &&
        y < monitor.position.y + monitor.size.height) {
      // Where monitors overlap, as when mirrored, the first in the list wins.
      return monitor;
    }
  }
  return std::nullopt;
}

Result<PhysicalSize> size_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value) return missing_value(call);
  return size_from(call, *value);
}

Result<std::optional<PhysicalSize>> optional_size_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value || value->is_null()) return std::optional<PhysicalSize>();
  auto size = TRY(size_from(call, *value));
  return std::optional<PhysicalSize>(size);
}

Result<PhysicalPosition> position_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value) return missing_value(call);
  if (!value->is_object()) return bad_value(call, detail::type_mismatch(*value, "a position { x, y }"));
  auto x = TRY(int_field(call, *value, "x", INT_MIN, INT_MAX, "i32"));
  auto y = TRY(int_field(call, *value, "y", INT_MIN, INT_MAX, "i32"));
  return PhysicalPosition{x, y};
}

Result<SizeConstraints> size_constraints_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value) return missing_value(call);
  if (!value->is_object()) {
    return bad_value(call,
                     detail::type_mismatch(*value, "size constraints { minWidth, minHeight, maxWidth, maxHeight }"));
  }
  std::optional<int> bounds[4];
  const char* names[4] = {"minWidth", "minHeight", "maxWidth", "maxHeight"};
  for (int i = 0; i < 4; ++i) {
    auto bound = TRY(optional_dimension(call, *value, names[i]));
    bounds[i] = bound;
  }
  SizeConstraints constraints;
  if (bounds[0] || bounds[1]) constraints.min = PhysicalSize{bounds[0].value_or(0), bounds[1].value_or(0)};
  if (bounds[2] || bounds[3]) {
    constraints.max = PhysicalSize{bounds[2].value_or(INT_MAX), bounds[3].value_or(INT_MAX)};
  }
  return constraints;
}

Result<ResizeEdge> resize_edge_value(const Invocation& call) {
  static const char* const names[] = {"North", "NorthEast", "East", "SouthEast",
                                      "South", "SouthWest", "West", "NorthWest"};
  auto index = TRY(one_of(call, names, "one of North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest"));
  return static_cast<ResizeEdge>(index);
}

Result<std::optional<bool>> theme_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value || value->is_null()) return std::optional<bool>();
  static const char* const names[] = {"light", "dark"};
  auto index = TRY(one_of(call, names, "\"light\", \"dark\" or null"));
  return std::optional<bool>(index == 1);
}

Result<std::optional<bool>> attention_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value || value->is_null()) return std::optional<bool>();
  static const char* const names[] = {"informational", "critical"};
  auto index = TRY(one_of(call, names, "\"critical\", \"informational\" or null"));
  return std::optional<bool>(index == 1);
}

Result<std::optional<std::array<int, 4>>> color_value(const Invocation& call) {
  const nlohmann::json* value = value_of(call);
  if (!value || value->is_null()) return std::optional<std::array<int, 4>>();
  constexpr const char* expected = "a colour [r, g, b, a?] or \"#rrggbb\" / \"#rrggbbaa\"";
  // Alpha starts at 255, so a colour given without it is opaque.
  std::array<int, 4> rgba{0, 0, 0, 255};
  if (value->is_array() && (value->size() == 3 || value->size() == 4)) {
    for (std::size_t i = 0; i < value->size(); ++i) {
      const auto& channel = (*value)[i];
      if (!channel.is_number_integer() || channel.get<long long>() < 0 || channel.get<long long>() > 255) {
        return bad_value(call, detail::type_mismatch(*value, expected));
      }
      rgba[i] = channel.get<int>();
    }
    return std::optional(rgba);
  }
  if (value->is_string()) {
    const auto text = value->get<std::string>();
    if ((text.size() == 7 || text.size() == 9) && text[0] == '#') {
      bool valid = true;
      // Each step reads one pair of digits after the '#', and `i / 2` is the channel: "#ff8000"
      // gives 255, 128, 0 at i = 0, 2, 4 and keeps alpha 255. The nine character form adds a step
      // at i = 6 for alpha.
      for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hex_digit_value(text[i + 1]);
        const int low = hex_digit_value(text[i + 2]);
        // A bad digit only clears `valid`; the loop runs on, and the spoiled channels are dropped
        // with the error below.
        if (high < 0 || low < 0) valid = false;
        rgba[i / 2] = high * 16 + low;
      }
      if (valid) return std::optional(rgba);
    }
  }
  return bad_value(call, detail::type_mismatch(*value, expected));
}

Result<std::string> cursor_icon_value(const Invocation& call) {
  // The page's names in lower camel case; the CSS name is the same words
  // joined by hyphens. "hand" and "arrow" are the common older names.
  static const std::map<std::string, std::string, std::less<>> aliases = {{"hand", "pointer"}, {"arrow", "default"}};
  static const char* const css_names[] = {
      "default",   "none",        "context-menu", "help",          "pointer",     "progress",   "wait",
      "cell",      "crosshair",   "text",         "vertical-text", "alias",       "copy",       "move",
      "no-drop",   "not-allowed", "grab",         "grabbing",      "all-scroll",  "col-resize", "row-resize",
      "n-resize",  "e-resize",    "s-resize",     "w-resize",      "ne-resize",   "nw-resize",  "se-resize",
      "sw-resize", "ew-resize",   "ns-resize",    "nesw-resize",   "nwse-resize", "zoom-in",    "zoom-out"};
  auto name = TRY(arg<std::string>(call, "value"));
  if (auto alias = aliases.find(name); alias != aliases.end()) return alias->second;
  std::string css;
  for (char c : name) {
    if (is_ascii_upper(c)) {
      css += '-';
      css += ascii_lower(c);
    } else {
      css += c;
    }
  }
  for (const char* known : css_names) {
    if (css == known) return css;
  }
  return bad_value(call, "unknown cursor icon `" + name + "`");
}

}  // namespace quorvin
