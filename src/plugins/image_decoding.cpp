#include "plugins/image_decoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

Image to_rgba(GdkPixbuf* decoded) {
  // JPEG has no alpha channel; every pixel becomes opaque.
  gobject_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  image.rgba.reserve(row_bytes * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guint8* start = pixels + row * stride;
    image.rgba.insert(image.rgba.end(), start, start + row_bytes);
  }
  return image;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  const char* type = loader_type(bytes);
  if (!type) return fail("unsupported image format: expected PNG or JPEG data");
  GError* raw_error = nullptr;
  gobject_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  gerror_ptr error(raw_error);
  if (!loader) return fail(std::string("cannot decode the image: ") + error->message);
  bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
  error.reset(raw_error);
  raw_error = nullptr;
  // The loader must be closed in every case, or it warns when finalised.
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  if (written) error.reset(raw_error);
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
