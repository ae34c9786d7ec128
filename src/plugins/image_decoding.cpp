#include "plugins/image_decoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

// GdkPixbuf loader type by the file's magic bytes: a loader chosen by
// content alone would also take formats pages should not rely on.
const char* loader_type(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof png && std::equal(std::begin(png), std::end(png), bytes.begin())) return "png";
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "jpeg";
  return nullptr;
}

// Reads the pixels out row by row, without an intermediate copy: at the
// pixel limit the decoded picture alone is 256 MiB. JPEG has no alpha
// channel; every pixel of an image without one becomes opaque.
Image to_rgba(GdkPixbuf* decoded) {
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(decoded));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(decoded));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(decoded));
  const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(decoded));
  const guint8* pixels = gdk_pixbuf_read_pixels(decoded);
  image.rgba.resize(static_cast<std::size_t>(Image::byte_count(image.width, image.height)));
  std::uint8_t* out = image.rgba.data();
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guint8* in = pixels + row * stride;
    for (std::uint32_t column = 0; column < image.width; ++column, in += channels, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = channels == 4 ? in[3] : 255;
    }
  }
  return image;
}

// What the header of the image declared, seen before any pixel is decoded.
struct DeclaredSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool too_large = false;
};

// GdkPixbufLoader's "size-prepared": the loader has read the header and is
// about to allocate the pixels. Asking for a size of 0 x 0 makes it stop
// with an error instead, which decode_image replaces with its own text.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* declared = static_cast<DeclaredSize*>(data);
  declared->width = static_cast<std::uint64_t>(std::max(width, 0));
  declared->height = static_cast<std::uint64_t>(std::max(height, 0));
  if (declared->width * declared->height > kMaxImagePixels) {
    declared->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

}  // namespace

std::string image_too_large_text(std::uint64_t width, std::uint64_t height) {
  return "the image is too large: " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels, more than the limit of " + std::to_string(kMaxImagePixels) + " (" +
         std::to_string(kMaxImageSquareSide) + "x" + std::to_string(kMaxImageSquareSide) + ")";
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  const char* type = loader_type(bytes);
  if (!type) return fail("unsupported image format: expected PNG or JPEG data");
  gerror_ptr error;
  gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, out_ptr(error)));
  if (!loader) return fail(std::string("cannot decode the image: ") + error->message);
  DeclaredSize declared;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &declared);

  // Written in pieces so that a refused header stops the work at once: the
  // loader would otherwise go on inflating the rest of the data it was
  // handed before it looks at its error.
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  bool written = true;
  for (std::size_t at = 0; written && !declared.too_large && at < bytes.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, length, out_ptr(error));
  }
  // The loader must be closed in every case, or it warns when finalised; its
  // error counts only when the writes went through.
  bool closed =
      written ? gdk_pixbuf_loader_close(loader.get(), out_ptr(error)) : gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (declared.too_large) return fail(image_too_large_text(declared.width, declared.height));
  if (!written || !closed) {
    return fail(std::string("cannot decode the image: ") + (error ? error->message : "incomplete data"));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded) return fail("cannot decode the image: incomplete data");
  return to_rgba(decoded);
}

Result<Image> load_image_file(const std::string& path) {
  const std::string cannot_read = "cannot read the image file `" + path + "`";
  const std::string not_regular = "the image file `" + path + "` is not a regular file";
  const std::string too_large =
      "the image file `" + path + "` is larger than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB";
  // A page names the path: a FIFO, a device such as /dev/zero or a socket
  // would block this thread or never end. Looked at before opening (opening
  // some devices already does something), and again on what was opened, in
  // case the path changed in between; the non-blocking open keeps a FIFO
  // from waiting for a writer.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return fail(cannot_read);
  if (!S_ISREG(named.st_mode)) return fail(not_regular);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(cannot_read);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(cannot_read);
  if (!S_ISREG(opened.st_mode)) return fail(not_regular);
  if (static_cast<std::uintmax_t>(opened.st_size) > kMaxImageFileBytes) return fail(too_large);

  // The file may grow while it is read: reading stops one byte past the
  // limit whatever its size said.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(cannot_read);
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxImageFileBytes) return fail(too_large);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return decode_image(bytes);
}

}  // namespace quorvin
