// The `notification` plugin: native notifications on the page's behalf. It
// has no configuration section.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_notification_plugin();

}  // namespace quorvin
