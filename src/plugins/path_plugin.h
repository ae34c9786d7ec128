// The `path` core plugin: path arithmetic and the usual base directories.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_core_path_plugin();

// Any thread. The XDG location of a base directory by its page-side name
// ("appData", "appCache", "home", "download", ...), for an application
// identifier; nothing for an unknown name or an unset location.
std::optional<std::string> resolve_base_directory(std::string_view name, std::string_view identifier);

}  // namespace quorvin
