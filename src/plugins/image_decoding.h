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

// The most pixels a decoded image may have: as many as a square of 8192 x
// 8192, about 67 million, which take 256 MiB as RGBA. The largest icon a
// desktop asks for is 1024 x 1024 and camera photos are 12 to 50 megapixels,
// so both pass; a small file that declares a wall-sized picture (a few
// kilobytes of PNG can declare 12000 x 12000) would otherwise cost gigabytes
// and seconds.
inline constexpr std::uint64_t kMaxImageSquareSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = kMaxImageSquareSide * kMaxImageSquareSide;

// Any thread. The text for an image whose declared size is past
// kMaxImagePixels: "the image is too large: 12000x12000 pixels, more than
// the limit of 67108864 (8192x8192)".
std::string image_too_large_text(std::uint64_t width, std::uint64_t height);

// Any thread except the main thread (it takes as long as the image needs).
// Decodes the bytes of a PNG or JPEG file. The size the file
// declares is read from its header first: past kMaxImagePixels the image is
// refused with image_too_large_text() before any pixel is decoded.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// The largest image file read from a path. Icons are kilobytes; the bound
// keeps a page from making the shell read without end.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{32} << 20;

// Any thread except the main thread (it reads a file and decodes it).
// Reads and decodes the PNG or JPEG file at `path`. Refuses anything but a
// regular file (a FIFO or a device would block or never end), files larger
// than kMaxImageFileBytes and images past kMaxImagePixels, each with its
// own text.
Result<Image> load_image_file(const std::string& path);

}  // namespace quorvin
