// Images (plain RGBA pixels) as GdkPixbufs, the form GTK shows them in.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/image.h"
#include "shell/glib_ptr.h"

namespace quorvin {

// Main thread. A pixbuf holding a copy of `image`'s pixels, so the image may
// go at once; null when the image has no pixels to show
// (Image::has_pixels).
gobject_ptr<GdkPixbuf> pixbuf_from_image(const Image& image);

}  // namespace quorvin
