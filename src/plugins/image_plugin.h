// The `image` core plugin: images as resources of the calling page (raw
// RGBA, PNG or JPEG bytes, a PNG or JPEG file), read back as RGBA and size.
//
// Other plugins take an image a page made by its resource id:
//   auto image = resource_arg<Image>(call, "icon");   // Result<shared_ptr<Image>>
// or find_resource<Image>(call, id) with an id already read
// (bridge/resource_table.h); the image type is base/image.h.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_core_image_plugin();

}  // namespace quorvin
