// The plugins every Quorvin build registers, in registration order: the
// application's four, then the shell's core plugins. One list, so that the
// start-up sequence and the bridge contract check see the same plugins.
#pragma once

#include <memory>
#include <vector>

#include "shell/plugin.h"

namespace quorvin {

// Main thread. A fresh set of the built-in plugins, in registration order.
std::vector<std::unique_ptr<Plugin>> make_builtin_plugins();

}  // namespace quorvin
