/*
 * Builds the refusal texts and finds an argument by name in a call's JSON body, for the argument
 * templates to use.
 */
#include "bridge/command_args.h"

#include "bridge/json_types.h"

namespace quorvin {

std::string invalid_args(std::string_view name, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += name;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

const nlohmann::json* find_arg(const Invocation& call, std::string_view name) {
  const auto* object = std::get_if<nlohmann::json>(&call.body);
  // JSON that is not an object, such as an array, counts as having no arguments; a key holding
  // null is still found, and the pointer is into `call.body`.
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

std::string detail::type_mismatch(const nlohmann::json& found, const char* expected) {
  return invalid_type(found, expected);
}

}  // namespace quorvin
