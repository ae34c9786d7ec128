// Build-time tool: reads an image and writes its pixels as raw 8-bit RGBA,
// rows top to bottom, which is how the window icon is compiled in.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT.png OUTPUT.rgba\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!loaded) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error->message);
    g_error_free(error);
    return 1;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  for (int row = 0; row < height; ++row) {
    std::fwrite(pixels + static_cast<std::size_t>(row) * stride, 1, static_cast<std::size_t>(width) * 4, out);
  }
  std::fclose(out);
  g_object_unref(pixbuf);
  return 0;
}
