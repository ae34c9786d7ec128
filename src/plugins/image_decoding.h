// PNG and JPEG files into plain RGBA pixels, through GdkPixbuf. Other formats
// are refused: pages name what they send, and these two are what every
// platform's icon paths accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/image.h"
#include "base/result.h"

namespace quorvin {

// Any thread. Decodes the bytes of a PNG or JPEG file.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// The largest image file read from a path. Icons are kilobytes; the bound
// keeps a page from making the shell read without end.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{32} << 20;

// Any thread. Reads and decodes the PNG or JPEG file at `path`. Refuses
// anything but a regular file (a FIFO or a device would block or never end)
// and files larger than kMaxImageFileBytes, each with its own text.
Result<Image> load_image_file(const std::string& path);

}  // namespace quorvin
