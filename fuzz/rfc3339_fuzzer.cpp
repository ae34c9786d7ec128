// RFC 3339 date-times: parsing, and formatting back to an equal stamp.
#include "base/rfc3339.h"
#include "fuzz_check.h"

using quorvin::Rfc3339Time;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto time = Rfc3339Time::parse(text);
  if (!time) {
    FUZZ_CHECK(!time.error().empty(), std::string(text));
    return 0;
  }
  const std::string input(text);
  FUZZ_CHECK(time->month >= 1 && time->month <= 12 && time->day >= 1 && time->day <= 31, input);
  // Second 60 is let through because RFC 3339 allows leap seconds.
  FUZZ_CHECK(time->hour <= 23 && time->minute <= 59 && time->second <= 60 && time->nanosecond < 1000000000, input);
  auto formatted = quorvin::format_rfc3339(*time);
  // A failed check aborts, so formatted holds a value when it is dereferenced below.
  FUZZ_CHECK(formatted, input + ": " + (formatted ? "" : formatted.error()));
  auto again = Rfc3339Time::parse(*formatted);
  // The stamps are compared, not the texts, since one time can be written in several ways, such as
  // with "t" for "T".
  FUZZ_CHECK(again && *again == *time, input + " formats as " + *formatted);
  FUZZ_CHECK(again->unix_seconds() == time->unix_seconds(), input);
  return 0;
}
