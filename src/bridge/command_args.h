// Reading a command's arguments by name from the call's JSON object. A
// missing or ill-typed argument is refused with the text pages see:
// "invalid args `{name}` for command `{command}`: {reason}".
//
// A command with more than one argument declares them as a plain struct and
// a list of its fields, and decodes them in one call:
//
//   struct Rename {
//     std::string path;
//     std::optional<std::string> ext;
//   };
//   commands["rename"] = with_args({required("path", &Rename::path), optional("ext", &Rename::ext)},
//                                  [](const Invocation& call, const Rename& args) { ... });
//
// Fields are read in the order listed and the first refusal wins, so list
// them in the order the command's refusals are documented.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// One field of a command's argument struct `Args`: reads its argument from
// the call into `args`, or gives the refusal text.
template <class Args>
struct ArgField {
  std::function<Result<void>(const Invocation& call, Args& args)> read;
};

template <class Args>
using ArgFields = std::vector<ArgField<Args>>;

namespace detail {
// The T of an std::optional<T> member, else the member's own type.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

template <class Args, class Member, class Read>
ArgField<Args> field(std::string_view name, Member Args::*member, bool is_required, Read read) {
  return {[name = std::string(name), member, is_required, read](const Invocation& call, Args& args) -> Result<void> {
    if (!is_required) {
      const nlohmann::json* given = find_arg(call, name);
      if (!given || given->is_null()) return success();
    }
    auto value = TRY(read(call, name));
    args.*member = std::move(value);
    return success();
  }};
}
}  // namespace detail

// Any thread. A field the call must carry, of a JSON type as `arg` reads it.
template <class Args, class Member>
ArgField<Args> required(std::string_view name, Member Args::*member) {
  return detail::field(name, member, true, arg<Member>);
}

// Any thread. A field the call must carry, read by `read(call, name)`, which
// gives a `Result` of the member's type (a resource, a channel, a checked
// name) and refuses with its own text, absent or ill-typed alike.
template <class Args, class Member, class Read>
ArgField<Args> required(std::string_view name, Member Args::*member, Read read) {
  return detail::field(name, member, true, std::move(read));
}

// Any thread. A field the call may leave out: absent or null leaves the
// member as it was (empty for an std::optional member, else its default).
// Anything else is read as for a required field, of the member's type (the
// T of an std::optional<T>).
template <class Args, class Member>
ArgField<Args> optional(std::string_view name, Member Args::*member) {
  return detail::field(name, member, false, arg<typename detail::Unwrapped<Member>::type>);
}

// Any thread. As above, read by `read(call, name)` when given and not null.
template <class Args, class Member, class Read>
ArgField<Args> optional(std::string_view name, Member Args::*member, Read read) {
  return detail::field(name, member, false, std::move(read));
}

// Any thread. A reader for an argument given as JSON that `parse(json)`
// turns into a `Result`; what `parse` refuses becomes the argument's
// invalid-arguments text.
template <class Parse>
auto parsed_with(Parse parse) {
  using Parsed = decltype(parse(std::declval<const nlohmann::json&>()));
  return [parse = std::move(parse)](const Invocation& call, std::string_view name) -> Parsed {
    auto value = TRY(arg<nlohmann::json>(call, name));
    auto parsed = parse(value);
    if (!parsed) return fail(invalid_args(name, call.command, parsed.error()));
    return parsed;
  };
}

// Any thread. Decodes the call's arguments into an `Args` (value-initialised
// first), field by field in the order of `fields`; the first refusal is the
// answer.
template <class Args>
Result<Args> decode_args(const Invocation& call, const ArgFields<Args>& fields) {
  Args args{};
  for (const auto& field : fields) {
    TRY(field.read(call, args));
  }
  return args;
}

// Main thread (where commands run). A command handler that decodes its
// arguments with `fields` and hands them to `run(call, args)`; a refusal
// answers the call and `run` does not run.
template <class Args, class Run>
CommandHandler with_args(std::initializer_list<ArgField<Args>> fields, Run run) {
  return [fields = ArgFields<Args>(fields), run = std::move(run)](const Invocation& call) {
    auto args = decode_args(call, fields);
    if (!args) return call.reject(args.error());
    run(call, *args);
  };
}

}  // namespace quorvin
