// Errors as values. A failed operation carries the exact text that a user,
// a page or a log line will see; callers pass it on unchanged or wrap it.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quorvin {

// The failure half of a Result: the message is part of the contract and is
// compared verbatim by tests, so build it where the failure is understood.
struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).message;
  }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return error_.message;
  }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

// Shorthand for a successful Result<void>.
inline Result<void> success() { return {}; }

namespace result_detail {

// The value a successful TRY hands on: the value itself, or nothing for
// Result<void>.
template <class T>
T take_value(Result<T>&& result) {
  return std::move(result).value();
}
inline void take_value(Result<void>&&) {}

}  // namespace result_detail

}  // namespace quorvin

// TRY(expression): evaluates a Result; on failure returns its error from the
// enclosing function (which must return a Result), otherwise yields the
// value, so that
//
//   auto key = TRY(MinisignPublicKey::from_base64_file(text));
//
// stands for "read it, and pass any failure on unchanged". It is a statement
// expression, which GCC and clang both accept. Each use gets a name of its
// own so that nested uses do not shadow each other. Inside a lambda it
// returns from the lambda.
#define TRY(...) QUORVIN_TRY_WITH_NAME_(QUORVIN_TRY_NAME_(__COUNTER__), __VA_ARGS__)
#define QUORVIN_TRY_NAME_(counter) QUORVIN_TRY_JOIN_(quorvin_try_result_, counter)
#define QUORVIN_TRY_JOIN_(a, b) a##b
#define QUORVIN_TRY_WITH_NAME_(name, ...)                  \
  ({                                                       \
    auto name = (__VA_ARGS__);                             \
    if (!name.ok()) return std::move(name).take_error();   \
    ::quorvin::result_detail::take_value(std::move(name)); \
  })
