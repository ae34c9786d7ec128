#include "plugins/image_decoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace quorvin {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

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
  Owned<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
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
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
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
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot read the image file `" + path + "`");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return fail("cannot read the image file `" + path + "`");
  return decode_image(bytes);
}

}  // namespace quorvin
