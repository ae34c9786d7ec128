// A picture as plain pixels: the application's own icon, and what pages hand
// the shell for menu item, tray and window icons. Decoding from file formats
// happens in the `image` plugin (src/plugins/image_decoding.h); everything
// below it only ever sees RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace quorvin {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 8-bit straight RGBA

  // Any thread. The bytes a width x height image takes.
  static std::uint64_t byte_count(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * 4;
  }

  // Any thread. An image from raw pixels; fails unless `rgba` holds exactly
  // width x height x 4 bytes.
  static Result<Image> from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

  // Any thread. Whether there is something to show: at least one pixel, and
  // `rgba` holds exactly the bytes its size needs. The one check every
  // backend makes before handing the pixels to the desktop.
  bool has_pixels() const { return !rgba.empty() && rgba.size() == byte_count(width, height); }
};

}  // namespace quorvin
