// PNG and JPEG files into plain RGBA pixels, through GdkPixbuf. Other formats
// are refused: pages name what they send, and these two are what every
// platform's icon paths accept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "shell/image.h"

namespace quorvin {

// Any thread. Decodes the bytes of a PNG or JPEG file.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// Any thread. Reads and decodes the PNG or JPEG file at `path`.
Result<Image> load_image_file(const std::string& path);

}  // namespace quorvin
