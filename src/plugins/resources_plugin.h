// The `resources` core plugin: `close` releases any resource the calling
// page holds (image, menu, menu item, update record, ...) by its id.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_core_resources_plugin();

}  // namespace quorvin
