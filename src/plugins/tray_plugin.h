// The `tray` core plugin: icons of the application in the desktop's tray,
// made and changed by pages. Icons are the application's (any page finds
// them by id with `get_by_id`); a page reaches one through a resource id
// in its own table. An icon stays until `remove_by_id` or the exit.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_core_tray_plugin();

}  // namespace quorvin
