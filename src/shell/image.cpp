/*
 * Builds an image from raw pixels after checking the buffer's length against its dimensions.
 */
#include "shell/image.h"

#include <string>

namespace quorvin {

Result<Image> Image::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return fail("invalid RGBA data: " + std::to_string(rgba.size()) + " bytes for a " + std::to_string(width) + "x" +
                std::to_string(height) + " image, which needs " + std::to_string(expected));
  }
  return Image{width, height, std::move(rgba)};
}

}  // namespace quorvin
