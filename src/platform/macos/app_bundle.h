// What a macOS port restarts after an update: the application bundle's
// executable, which the bundle's Contents/Info.plist names and an update may
// rename. The Linux product does not link this; there the relaunch target
// is the running executable's file name inside the install root
// (update/install/restart.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin::macos {

// Any thread. The CFBundleExecutable value of an XML property list, with the
// XML character references resolved; nothing when the key or its string is
// missing.
std::optional<std::string> read_bundle_executable(std::string_view info_plist);

// Any thread. The executable to start after an update of the bundle at
// `bundle` (a folder ending in ".app"): the file that Contents/Info.plist
// names in Contents/MacOS. Fails with "Failed to read `<plist>`" or
// "`<plist>` names no executable (CFBundleExecutable)", the latter also
// for a name that would leave Contents/MacOS.
Result<std::filesystem::path> bundle_relaunch_executable(const std::filesystem::path& bundle);

}  // namespace quorvin::macos
