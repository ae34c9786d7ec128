// A picture as plain pixels: what pages hand the shell for menu item, tray
// and window icons. Decoding from file formats happens above this layer (the
// `image` plugin, src/bridge/image_decoding.h); backends only ever see RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace quorvin {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 8-bit straight RGBA

  // Any thread. An image from raw pixels; fails unless `rgba` holds exactly
  // width x height x 4 bytes.
  static Result<Image> from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
};

}  // namespace quorvin
