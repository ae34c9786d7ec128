// Internet date-time stamps (RFC 3339): "2024-05-01T12:00:00Z",
// "2024-05-01T14:00:00.25+02:00". The stamp keeps the offset it was written
// with, so formatting gives back an equivalent text in the same zone.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

struct Rfc3339Time {
  int year = 1970;  // 0000 to 9999
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to the month's length
  int hour = 0;
  int minute = 0;
  int second = 0;  // 60 for a leap second
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; "Z" and "-00:00" are 0

  // Any thread. Parses a full date-time as RFC 3339 section 5.6 gives it
  // ("T"/"t" between date and time, "Z"/"z" or a numeric offset). Fractions
  // beyond nanoseconds are cut off. The error text says what was wrong, e.g.
  // "input ends after the date; expected 'T' and a time".
  static Result<Rfc3339Time> parse(std::string_view text);

  // Any thread. Seconds since 1970-01-01T00:00:00Z (a leap second counts as
  // the following second's start).
  std::int64_t unix_seconds() const;

  friend bool operator==(const Rfc3339Time&, const Rfc3339Time&) = default;
};

// Any thread. Formats as "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM)": the
// fraction only when non-zero, without trailing zeros; "Z" for a zero
// offset. Fails when a field lies outside what the form can express.
Result<std::string> format_rfc3339(const Rfc3339Time& time);

}  // namespace quorvin
