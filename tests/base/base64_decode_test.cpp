#include "base/base64_decode.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

std::string decoded_text(std::string_view input) {
  auto bytes = decode_base64(input);
  if (!bytes) return "error: " + bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64Decode, DecodesCanonicalText) {
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decoded_text(c.input), c.expected);
  }
}

// Each kind of damage has its own message; offsets count from the start and
// the symbol is the offending byte's value.
TEST(Base64Decode, ReportsEachKindOfDamage) {
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {"Zm9v!mFy", "error: Invalid symbol 33, offset 4."},
      {"Zm9v YmFy", "error: Invalid symbol 32, offset 4."},
      {"Zm9vYmFy\n", "error: Invalid symbol 10, offset 8."},
      {"Zm-v", "error: Invalid symbol 45, offset 2."},  // URL-safe alphabet is not accepted
      {"Zg=a", "error: Invalid symbol 97, offset 3."},  // data after padding
      {"Z=g=", "error: Invalid symbol 103, offset 2."},
      {"Zm9vY", "error: Invalid input length: 5"},
      {"Zm9vY===", "error: Invalid input length: 5"},
      {"Zg", "error: Invalid padding"},  // padding required
      {"Zm8", "error: Invalid padding"},
      {"Zg=", "error: Invalid padding"},
      {"Zg===", "error: Invalid padding"},
      {"Zm9v=", "error: Invalid padding"},
      {"Zh==", "error: Invalid last symbol 104, offset 1."},  // bits beyond the byte
      {"Zm9=", "error: Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decoded_text(c.input), c.expected);
  }
}

}  // namespace
}  // namespace quorvin
