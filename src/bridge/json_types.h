// How JSON values are named in decoding errors that pages see.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvin {

// Any thread. For example `string "true"`, `integer 1`, `null`, `a map`.
std::string describe_json_value(const nlohmann::json& value);

// Any thread. "invalid type: <found>, expected <expected>".
std::string invalid_type(const nlohmann::json& found, const std::string& expected);

}  // namespace quorvin
