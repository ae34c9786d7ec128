/*
 * Words the type errors of JSON decoding: one function names the value found, and the other sets
 * that name beside what was expected.
 */
#include "bridge/json_types.h"

namespace quorvin {

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    // Signed and unsigned numbers share one wording, so 5 and -5 are both called integers.
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // dump adds the quotes and escapes, and throws if the string is not valid UTF-8.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      // Arrays and objects are named by kind alone, which keeps their contents out of the message.
      return "a sequence";
    case nlohmann::json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

std::string invalid_type(const nlohmann::json& found, const std::string& expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + expected;
}

}  // namespace quorvin
