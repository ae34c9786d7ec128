/*
 * Checks Rfc3339Time::parse and format_rfc3339 as a pair. Accepted texts go through parse, format
 * and parse again, and must keep their offset, their instant and their equality on the way.
 * Refused texts must give an exact message, and the formatter is also given fields set by hand,
 * which no parser has checked.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

TEST(Rfc3339, ParsesAndFormatsBackInTheSameZone) {
  struct Case {
    const char* input;
    const char* formatted;
    std::int64_t unix_seconds;
  };
  // 14:00 at +02:00 and 06:30 at -05:30 are both 12:00 UTC, hence the shared 1714564800.
  // Formatting normalises: lower-case letters become upper case, -00:00 becomes Z, .250 loses its
  // trailing zero and ten fraction digits come back as nine. A leap second counts as the second
  // after it, so 2016-12-31T23:59:60Z gives 1483228800, the same as 2017-01-01T00:00:00Z.
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01T14:00:00+02:00", "2024-05-01T14:00:00+02:00", 1714564800},
      {"2024-05-01T06:30:00-05:30", "2024-05-01T06:30:00-05:30", 1714564800},
      {"2024-05-01T12:00:00-00:00", "2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01T12:00:00.250Z", "2024-05-01T12:00:00.25Z", 1714564800},
      {"2024-05-01T12:00:00.1234567891Z", "2024-05-01T12:00:00.123456789Z", 1714564800},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", 1709164800},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", -1},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z", 1483228800},
      // Leap seconds seen from other offsets: 23:59:60 UTC in local time.
      {"2016-12-31T15:59:60-08:00", "2016-12-31T15:59:60-08:00", 1483228800},
      {"1991-01-01T05:29:60+05:30", "1991-01-01T05:29:60+05:30", 662688000},
      {"2017-01-01T00:44:60+00:45", "2017-01-01T00:44:60+00:45", 1483228800},
  };
  for (const auto& c : cases) {
    auto time = Rfc3339Time::parse(c.input);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(time.ok()) << c.input << ": " << time.error();
    auto text = format_rfc3339(*time);
    ASSERT_TRUE(text.ok()) << c.input;
    EXPECT_EQ(*text, c.formatted);
    EXPECT_EQ(time->unix_seconds(), c.unix_seconds) << c.input;
    // What formatting normalises away must not make the two times unequal.
    auto again = Rfc3339Time::parse(*text);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *time) << c.input;
  }
}

TEST(Rfc3339, RefusesWhatIsNotAFullDateTime) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Whether second 60 is allowed depends on the UTC time: 15:59:60-08:40 is 00:39 UTC on the next
  // day, and 23:59:60+01:00 is 22:59 UTC, so both are refused.
  const Case cases[] = {
      {"2024-05-01", "input ends after the date; expected 'T' and a time"},
      {"2024-05-01 12:00:00Z", "expected 'T' between the date and the time"},
      {"2024-05-01T12:00:00", "input ends after the time; expected 'Z' or an offset"},
      {"2024-05-01T12:00Z", "expected ':' after the minute"},
      {"2023-02-29T00:00:00Z", "day out of range for the month"},
      {"2024-13-01T00:00:00Z", "month out of range"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T12:00:60Z", "second out of range"},
      // Second 60 in the local minute 59 that is not 23:59 UTC.
      {"1990-12-31T15:59:60-08:40", "second out of range"},
      {"2016-12-31T23:59:60+01:00", "second out of range"},
      {"2016-12-31T12:59:60Z", "second out of range"},
      {"2024-05-01T12:00:61Z", "second out of range"},
      {"2024-05-01T12:00:00.Z", "expected a digit after the decimal point of the seconds"},
      {"2024-05-01T12:00:00+0200", "expected ':' after the offset hour"},
      {"2024-05-01T12:00:00Z ", "unexpected text after the offset"},
      {"24-05-01T12:00:00Z", "expected a digit in the year"},
      {"", "input ends inside the year"},
  };
  for (const auto& c : cases) {
    auto time = Rfc3339Time::parse(c.input);
    ASSERT_FALSE(time.ok()) << c.input;
    EXPECT_EQ(time.error(), c.message) << c.input;
  }
}

TEST(Rfc3339, FormattingRefusesFieldsOutOfRange) {
  Rfc3339Time time;
  // The year has four digits in this format, so 10000 cannot be written.
  time.year = 10000;
  EXPECT_FALSE(format_rfc3339(time).ok());
  // Back in range, so that February 29 of a common year is the sole reason for the second refusal.
  time.year = 2023;
  time.month = 2;
  time.day = 29;
  EXPECT_FALSE(format_rfc3339(time).ok());
}

}  // namespace
}  // namespace quorvin
