// Reading JSON text that comes from outside the program (pages, servers).
// Such text can be hostile: numbers too large for a double, nesting deep
// enough to exhaust the stack of any recursive walk over the value (copying,
// comparing, writing it out), bytes that are not UTF-8. Every one of those
// must end as an error text, never as an exception that escapes or a crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvin {

// The deepest nesting of arrays and objects accepted. Values that pages and
// servers really send nest a few levels; this leaves ample room while keeping
// every recursive walk of an accepted value far from the end of any stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Any thread. The text of the error for a value nested deeper than the limit.
std::string json_too_deep_text();

// Any thread. Parses one JSON value (surrounding whitespace allowed, nothing
// else after it). Fails with the JSON library's own error text for syntax
// errors, numbers out of range and ill-formed UTF-8, and with
// json_too_deep_text() as soon as the nesting passes `max_depth`, before
// anything deeper is built. Throws nothing. A value read on its own out of a
// larger text gets the levels its container leaves it, so that it is
// refused exactly when the whole text would be; the error names the whole
// limit all the same.
Result<nlohmann::json> parse_outside_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace quorvin
