// The menu every run starts with, until the page replaces it: application,
// File, Edit, View, Window and Help, each item acting through the system's
// standard action. Items that only make sense on macOS (Services, Hide
// Others) are left out elsewhere.
#pragma once

#include <string_view>

#include "config/compiled_context.h"
#include "shell/menu_model.h"

namespace quorvin {

// Any thread. `app_name` is the name the system knows the application by;
// the About metadata comes from the package information.
Menu standard_menu(std::string_view app_name, const PackageInfo& package);

}  // namespace quorvin
