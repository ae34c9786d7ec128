/*
 * Copies an image's RGBA bytes into a GBytes that the pixbuf holds its own reference to, so the
 * local one can be dropped on return.
 */
#include "shell/gtk/image_pixbuf.h"

namespace quorvin {

gobject_ptr<GdkPixbuf> pixbuf_from_image(const Image& image) {
  if (!image.has_pixels()) return nullptr;
  gbytes_ptr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  // Rows are tightly packed at four bytes a pixel: 16 pixels wide gives a stride of 64.
  return gobject_ptr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          static_cast<int>(image.width), static_cast<int>(image.height),
                                                          static_cast<int>(image.width) * 4));
}

}  // namespace quorvin
