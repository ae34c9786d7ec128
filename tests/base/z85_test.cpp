#include "base/z85.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

// The reference vectors published with the ZeroMQ Z85 definition.
TEST(Z85, EncodesReferenceVectors) {
  const std::vector<std::uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");

  const std::vector<std::uint8_t> key = {0x8E, 0x0B, 0xDD, 0x69, 0x76, 0x28, 0xB9, 0x1D, 0x8F, 0x24, 0x55,
                                         0x87, 0xEE, 0x95, 0xC5, 0xB0, 0x4D, 0x48, 0x96, 0x3F, 0x79, 0x25,
                                         0x98, 0x77, 0xB4, 0x9C, 0xD9, 0x06, 0x3A, 0xEA, 0xD3, 0xB7};
  EXPECT_EQ(z85_encode(key), "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6");
  EXPECT_EQ(z85_decode("JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6"), key);
}

TEST(Z85, SixteenBytesMakeTwentyCharacters) {
  std::vector<std::uint8_t> bytes(16, 0xFF);
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(z85_decode(*text), bytes);
}

TEST(Z85, RefusesBadInput) {
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>(3)));
  EXPECT_FALSE(z85_decode("abcd"));
  EXPECT_FALSE(z85_decode("abc\"e"));
  EXPECT_FALSE(z85_decode("#####"));  // 85^5 - 1 overflows 32 bits
}

}  // namespace
}  // namespace quorvin
