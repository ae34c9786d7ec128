// The `app` core plugin: what pages may ask about the application itself.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_core_app_plugin();

}  // namespace quorvin
