#include "base/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvin {
namespace {

// Every backend shows an image only when this says it has pixels; a size
// that disagrees with the bytes would make the desktop read past them.
TEST(Image, HasPixelsOnlyWhenTheBytesFitTheSize) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    bool shown;
  };
  const Case cases[] = {
      {1, 1, 4, true},  {32, 32, 4096, true}, {3, 2, 24, true},         {0, 0, 0, false},
      {0, 4, 0, false}, {4, 0, 0, false},     {1, 1, 3, false},         {1, 1, 5, false},
      {2, 2, 4, false}, {0, 0, 4, false},     {65536, 65536, 0, false},  // 2^34 bytes, not 0
  };
  for (const auto& c : cases) {
    Image image{c.width, c.height, std::vector<std::uint8_t>(c.bytes)};
    EXPECT_EQ(image.has_pixels(), c.shown) << c.width << "x" << c.height << " with " << c.bytes << " bytes";
  }
}

TEST(Image, FromRgbaChecksTheSizeWithItsOwnText) {
  auto image = Image::from_rgba(std::vector<std::uint8_t>(8, 7), 2, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_TRUE(image->has_pixels());

  auto short_data = Image::from_rgba(std::vector<std::uint8_t>(3), 1, 1);
  ASSERT_FALSE(short_data);
  EXPECT_EQ(short_data.error(), "invalid RGBA data: 3 bytes for a 1x1 image, which needs 4");

  // The size is counted in 64 bits: 65536 x 65536 x 4 does not wrap to 0.
  auto huge = Image::from_rgba({}, 65536, 65536);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "invalid RGBA data: 0 bytes for a 65536x65536 image, which needs 17179869184");
}

}  // namespace
}  // namespace quorvin
