// The `opener` plugin: opens links in the user's default browser or mail
// program. It has no configuration section.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_opener_plugin();

}  // namespace quorvin
