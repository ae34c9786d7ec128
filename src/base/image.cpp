/*
 * Compares the byte count with the size and moves the pixels into an Image only if they agree.
 */
#include "base/image.h"

#include <string>

namespace quorvin {

Result<Image> Image::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t expected = byte_count(width, height);
  // A 2x3 image needs 24 bytes; 0x0 with none passes.
  if (rgba.size() != expected) {
    return fail("invalid RGBA data: " + std::to_string(rgba.size()) + " bytes for a " + std::to_string(width) + "x" +
                std::to_string(height) + " image, which needs " + std::to_string(expected));
  }
  return Image{width, height, std::move(rgba)};
}

}  // namespace quorvin
