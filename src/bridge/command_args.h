// Reading a command's arguments by name from the call's JSON object. A
// missing or ill-typed argument is refused with the text pages see:
// "invalid args `{name}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/invocation.h"

namespace quorvin {

// Any thread. The refusal text for argument `name` of `command`.
std::string invalid_args(std::string_view name, std::string_view command, std::string_view reason);

// Any thread. The argument's JSON value; nullptr when absent (or when the
// call carries raw bytes).
const nlohmann::json* find_arg(const Invocation& call, std::string_view name);

namespace detail {
// The JSON reader's expectations, named as in decoding errors.
template <class T>
struct ArgType;
template <>
struct ArgType<bool> {
  static constexpr const char* expected = "a boolean";
  static bool accepts(const nlohmann::json& v) { return v.is_boolean(); }
};
template <>
struct ArgType<std::string> {
  static constexpr const char* expected = "a string";
  static bool accepts(const nlohmann::json& v) { return v.is_string(); }
};
template <>
struct ArgType<std::uint32_t> {
  static constexpr const char* expected = "u32";
  static bool accepts(const nlohmann::json& v) {
    return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::uint64_t>() <= 0xFFFFFFFFull;
  }
};
template <>
struct ArgType<std::uint64_t> {
  static constexpr const char* expected = "u64";
  static bool accepts(const nlohmann::json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  }
};
template <>
struct ArgType<std::int64_t> {
  static constexpr const char* expected = "i64";
  static bool accepts(const nlohmann::json& v) { return v.is_number_integer(); }
};
template <>
struct ArgType<double> {
  static constexpr const char* expected = "f64";
  static bool accepts(const nlohmann::json& v) { return v.is_number(); }
};
template <>
struct ArgType<nlohmann::json> {
  static constexpr const char* expected = "any value";
  static bool accepts(const nlohmann::json&) { return true; }
};
template <>
struct ArgType<std::vector<std::string>> {
  static constexpr const char* expected = "a sequence of strings";
  static bool accepts(const nlohmann::json& v) {
    if (!v.is_array()) return false;
    for (const auto& item : v) {
      if (!item.is_string()) return false;
    }
    return true;
  }
};
template <>
struct ArgType<std::vector<std::uint8_t>> {
  static constexpr const char* expected = "a sequence of bytes (integers 0 to 255)";
  static bool accepts(const nlohmann::json& v) {
    if (!v.is_array()) return false;
    for (const auto& item : v) {
      if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255) return false;
    }
    return true;
  }
};
template <>
struct ArgType<std::map<std::string, std::string>> {
  static constexpr const char* expected = "a map of strings";
  static bool accepts(const nlohmann::json& v) {
    if (!v.is_object()) return false;
    for (const auto& item : v) {
      if (!item.is_string()) return false;
    }
    return true;
  }
};

std::string type_mismatch(const nlohmann::json& found, const char* expected);
}  // namespace detail

// Any thread. A required argument.
template <class T>
Result<T> arg(const Invocation& call, std::string_view name) {
  const nlohmann::json* value = find_arg(call, name);
  if (!value) {
    return fail(
        invalid_args(name, call.command, "command " + call.command + " missing required key " + std::string(name)));
  }
  if (!detail::ArgType<T>::accepts(*value)) {
    return fail(invalid_args(name, call.command, detail::type_mismatch(*value, detail::ArgType<T>::expected)));
  }
  return value->get<T>();
}

// Any thread. An optional argument: absent or null gives nothing.
template <class T>
Result<std::optional<T>> optional_arg(const Invocation& call, std::string_view name) {
  const nlohmann::json* value = find_arg(call, name);
  if (!value || value->is_null()) return std::optional<T>();
  if (!detail::ArgType<T>::accepts(*value)) {
    return fail(invalid_args(name, call.command, detail::type_mismatch(*value, detail::ArgType<T>::expected)));
  }
  return std::optional<T>(value->get<T>());
}

}  // namespace quorvin
