// The `image` core plugin: images as resources of the calling page (raw
// RGBA, PNG or JPEG bytes, a PNG or JPEG file), read back as RGBA and size.
// Files are read and pictures decoded away from the main thread, within a
// pixel limit (plugins/image_decoding.h); those calls answer from there.
//
// Other plugins take an image a page made by its resource id:
//   auto image = resource_arg<Image>(call, "icon");   // Result<shared_ptr<Image>>
// or find_resource<Image>(call, id) with an id already read
// (bridge/resource_table.h); the image type is base/image.h.
#pragma once

#include <functional>
#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Any thread. Runs `work` away from the main thread, which must stay free
// for the window while a picture decodes.
using BackgroundRunner = std::function<void(std::function<void()> work)>;

struct ImagePluginOptions {
  // Where `from_bytes` and `from_path` read and decode; they answer from
  // there. Empty: the worker pool (shell/async_runtime.h). Tests hold the
  // work back to show that the main thread never waits for it.
  BackgroundRunner run_in_background;
};

// Main thread.
std::unique_ptr<Plugin> make_core_image_plugin(ImagePluginOptions options = {});

}  // namespace quorvin
