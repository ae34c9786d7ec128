// Reading a command's answer the way tests compare it: whether it
// succeeded and its JSON value, or the failure text on its own.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/invocation.h"

namespace quorvin::testing {

struct Outcome {
  bool ok = false;
  nlohmann::json value;  // the answer's JSON, or the failure text
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.ok ? "ok " : "error ") << outcome.value.dump();
}

// Any thread. The outcome of a JSON (or failure) answer.
inline Outcome outcome_of(const InvokeResponse& answer) {
  return {answer.kind != InvokeResponse::Kind::Failure, nlohmann::json::parse(answer.json_text)};
}

// Any thread. The text of a failure; a test failure when the command
// succeeded. A failure whose value is not a string gives its JSON text.
inline std::string failure_text(const InvokeResponse& response) {
  EXPECT_EQ(response.kind, InvokeResponse::Kind::Failure) << response.json_text;
  auto value = nlohmann::json::parse(response.json_text, nullptr, false);
  return value.is_string() ? value.get<std::string>() : response.json_text;
}

}  // namespace quorvin::testing
