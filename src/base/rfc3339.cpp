/*
 * Turns Internet date-time stamps into fields, fields into seconds since 1970, and fields back
 * into text. Parsing goes through the text once from left to right: a Reader hands out digits and
 * separators, and TRY passes its first failure straight on. Ranges are checked as soon as a
 * component is read, except that a second of 60 can only be judged once the offset is known.
 * Parsing, formatting and the conversion to seconds share the calendar helpers and keep no state
 * between calls.
 */
#include "base/rfc3339.h"

#include <cstdio>

#include "base/ascii.h"

namespace quorvin {
namespace {

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so callers must have checked that it is 1 to 12 first.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too. January of year 0 gives y = -1 and era -1, so that
  // year_of_era becomes 399 rather than negative.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t year_of_era = y - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 0
  // for March, 31 for April, 61 for May.
  std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and the last term moves day 0 from 0000-03-01 to
  // 1970-01-01. For 1970-01-01 itself: era 4, day_of_era 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

// A cursor over the text. peek() does not check for the end, so at_end() must be false before it
// is called.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // Reads exactly `count` digits as the named component.
  Result<int> digits(int count, const char* what) {
    // The callers ask for at most four digits, so the value cannot overflow an int.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return fail(std::string("input ends inside the ") + what);
      char c = peek();
      if (!is_ascii_digit(c)) return fail(std::string("expected a digit in the ") + what);
      value = value * 10 + (c - '0');
      advance();
    }
    return value;
  }

  Result<void> separator(char expected, const char* after) {
    if (at_end()) {
      return fail(std::string("input ends after the ") + after + "; expected '" + expected + "'");
    }
    if (peek() != expected) {
      return fail(std::string("expected '") + expected + "' after the " + after);
    }
    advance();
    return success();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<Rfc3339Time> Rfc3339Time::parse(std::string_view text) {
  Reader reader(text);
  Rfc3339Time time;

  auto year = TRY(reader.digits(4, "year"));
  TRY(reader.separator('-', "year"));
  auto month = TRY(reader.digits(2, "month"));
  if (month < 1 || month > 12) return fail("month out of range");
  TRY(reader.separator('-', "month"));
  auto day = TRY(reader.digits(2, "day"));
  // The month was checked above, before days_in_month uses it as an index.
  if (day < 1 || day > days_in_month(year, month)) return fail("day out of range for the month");

  if (reader.at_end()) return fail("input ends after the date; expected 'T' and a time");
  if (reader.peek() != 'T' && reader.peek() != 't') return fail("expected 'T' between the date and the time");
  reader.advance();

  auto hour = TRY(reader.digits(2, "hour"));
  if (hour > 23) return fail("hour out of range");
  TRY(reader.separator(':', "hour"));
  auto minute = TRY(reader.digits(2, "minute"));
  if (minute > 59) return fail("minute out of range");
  TRY(reader.separator(':', "minute"));
  auto second = TRY(reader.digits(2, "second"));
  // 60 is let through for now; whether a leap second can fall here is decided once the offset is
  // known.
  if (second > 60) return fail("second out of range");

  std::uint32_t nanosecond = 0;
  if (!reader.at_end() && reader.peek() == '.') {
    reader.advance();
    int count = 0;
    while (!reader.at_end() && is_ascii_digit(reader.peek())) {
      // Digits after the ninth are still consumed and counted but no longer added, so the value
      // stays below 1,000,000,000 and fits 32 bits.
      if (count < 9) nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(reader.peek() - '0');
      ++count;
      reader.advance();
    }
    if (count == 0) return fail("expected a digit after the decimal point of the seconds");
    // Scales a short fraction to nanoseconds: ".25" is read as 25 and multiplied by ten seven
    // times, giving 250000000.
    for (int i = count; i < 9; ++i) nanosecond *= 10;
  }

  if (reader.at_end()) return fail("input ends after the time; expected 'Z' or an offset");
  int offset = 0;
  char zone = reader.peek();
  if (zone == 'Z' || zone == 'z') {
    reader.advance();
  } else if (zone == '+' || zone == '-') {
    reader.advance();
    auto offset_hour = TRY(reader.digits(2, "offset hour"));
    if (offset_hour > 23) return fail("offset hour out of range");
    TRY(reader.separator(':', "offset hour"));
    auto offset_minute = TRY(reader.digits(2, "offset minute"));
    if (offset_minute > 59) return fail("offset minute out of range");
    // The sign covers hours and minutes together: "-05:30" becomes -330.
    offset = (offset_hour * 60 + offset_minute) * (zone == '-' ? -1 : 1);
  } else {
    return fail("expected 'Z' or an offset after the time");
  }
  if (!reader.at_end()) return fail("unexpected text after the offset");
  // A leap second is inserted after 23:59:59 UTC. The local minute alone
  // cannot tell, because offsets may carry minutes of their own (+05:30
  // sees it at 05:29:60), so the time of day is judged in UTC.
  if (second == 60) {
    constexpr int kMinutesPerDay = 24 * 60;
    // The offset is east of UTC, hence subtracted. The result may be negative, and so may its
    // remainder, so a day is added before the second one: 05:29 at +05:30 is 329 - 330 = -1, which
    // becomes 1439, or 23:59.
    const int utc_minute = ((hour * 60 + minute - offset) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    if (utc_minute != kMinutesPerDay - 1) return fail("second out of range");
  }

  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  time.nanosecond = nanosecond;
  time.offset_minutes = offset;
  return time;
}

// Computes the seconds as if the fields were UTC, then takes off the offset: 14:00 at +02:00
// counts as 12:00 UTC.
std::int64_t Rfc3339Time::unix_seconds() const {
  std::int64_t days = days_from_civil(year, month, day);
  return days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
         std::int64_t{offset_minutes} * 60;
}

Result<std::string> format_rfc3339(const Rfc3339Time& time) {
  // The order matters: the month is checked before days_in_month indexes its table with it. The
  // limits also keep each number within the width its format below gives it.
  bool valid = time.year >= 0 && time.year <= 9999 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
               time.day <= days_in_month(time.year, time.month) && time.hour >= 0 && time.hour <= 23 &&
               time.minute >= 0 && time.minute <= 59 && time.second >= 0 && time.second <= 60 &&
               time.nanosecond < 1'000'000'000 && time.offset_minutes > -24 * 60 && time.offset_minutes < 24 * 60;
  if (!valid) return fail("the date-time cannot be written in RFC 3339 form");

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  std::string text = buffer;
  if (time.nanosecond != 0) {
    // Nine padded digits keep the leading zeros; the trailing ones are then removed, so 250000000
    // ends as ".25". The fraction is not zero, so the removal stops at a digit before it reaches
    // the point.
    std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(time.nanosecond));
    std::string fraction = buffer;
    while (fraction.back() == '0') fraction.pop_back();
    text += fraction;
  }
  if (time.offset_minutes == 0) {
    text += 'Z';
  } else {
    // Split without its sign, because dividing a negative offset would make both parts negative:
    // -330 gives 5 and 30, written "-05:30".
    int magnitude = time.offset_minutes < 0 ? -time.offset_minutes : time.offset_minutes;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", time.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    text += buffer;
  }
  return text;
}

}  // namespace quorvin
