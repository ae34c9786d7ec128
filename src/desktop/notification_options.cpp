/*
 * Checks the page's notification options against a table of known fields, then copies out the four
 * that are used. The whole table is checked before anything is extracted, because string_field
 * converts without testing the type itself. The first mismatch in table order ends the decoding,
 * so a caller gets either complete options or one error.
 */
#include "desktop/notification_options.h"

#include <string_view>

#include "bridge/json_types.h"

namespace quorvin {
namespace {

// StringList looks at each element, while List asks only for an array and takes elements of any
// type.
enum class FieldType { String, Integer, Boolean, StringList, List, Object };

struct Field {
  std::string_view name;
  FieldType type;
};

// Every field the page's notification options may carry. Only title, body,
// sound and icon are used here; the rest are accepted so that pages written
// for richer platforms keep working, but their types are still checked.
constexpr Field kFields[] = {
    {"id", FieldType::Integer},           {"channelId", FieldType::String},    {"title", FieldType::String},
    {"body", FieldType::String},          {"schedule", FieldType::Object},     {"largeBody", FieldType::String},
    {"summary", FieldType::String},       {"actionTypeId", FieldType::String}, {"group", FieldType::String},
    {"groupSummary", FieldType::Boolean}, {"sound", FieldType::String},        {"inboxLines", FieldType::StringList},
    {"icon", FieldType::String},          {"largeIcon", FieldType::String},    {"iconColor", FieldType::String},
    {"attachments", FieldType::List},     {"extra", FieldType::Object},        {"ongoing", FieldType::Boolean},
    {"autoCancel", FieldType::Boolean},   {"silent", FieldType::Boolean},
};

const char* expected_text(FieldType type) {
  switch (type) {
    case FieldType::String:
      return "a string";
    case FieldType::Integer:
      return "i32";
    case FieldType::Boolean:
      return "a boolean";
    case FieldType::StringList:
      return "a sequence of strings";
    case FieldType::List:
      return "a sequence";
    case FieldType::Object:
      return "a map";
  }
  // Reached only when `type` holds no listed enumerator; the switch has no default.
  return "a value";
}

bool accepts(FieldType type, const nlohmann::json& value) {
  switch (type) {
    case FieldType::String:
      return value.is_string();
    // Read as 64 bits so that a value just past the i32 range is seen rather than cut down:
    // 2147483647 passes, 2147483648 is refused. A number written 3.0 is stored as floating point
    // and is refused too.
    case FieldType::Integer:
      return value.is_number_integer() && value.get<std::int64_t>() >= INT32_MIN &&
             value.get<std::int64_t>() <= INT32_MAX;
    case FieldType::Boolean:
      return value.is_boolean();
    case FieldType::StringList:
      // An empty array passes, as no element contradicts the type.
      if (!value.is_array()) return false;
      for (const auto& item : value) {
        if (!item.is_string()) return false;
      }
      return true;
    case FieldType::List:
      return value.is_array();
    case FieldType::Object:
      return value.is_object();
  }
  return false;
}

// `value` must be an object whose field, if present and not null, is already known to be a string;
// get would throw on another type.
std::optional<std::string> string_field(const nlohmann::json& value, std::string_view name) {
  auto found = value.find(name);
  if (found == value.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Result<NotificationOptions> decode_notification_options(const nlohmann::json& value) {
  // Null is refused here, although a null field inside the object counts as not given.
  if (!value.is_object()) return fail(invalid_type(value, "struct NotificationOptions"));
  for (const Field& field : kFields) {
    auto found = value.find(field.name);
    // Absent and null both mean "not given".
    if (found == value.end() || found->is_null()) continue;
    // The table's order picks the error: for {"title": 5, "id": "x"} the complaint is about `id`,
    // which is listed first. An integer outside the range is reported the same way, as expected
    // "i32".
    if (!accepts(field.type, *found)) return fail(invalid_type(*found, expected_text(field.type)));
  }
  NotificationOptions options;
  options.title = string_field(value, "title");
  options.body = string_field(value, "body");
  options.sound = string_field(value, "sound");
  options.icon = string_field(value, "icon");
  return options;
}

}  // namespace quorvin
