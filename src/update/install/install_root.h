// Where the installed application lives, derived from the running
// executable's path.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace quorvin {

// Any thread. The executable's directory, or, when that directory's path
// contains "Contents/MacOS", the bundle directory two levels above it.
// Fails with "Failed to determine updater package extract path." when a
// level is missing.
Result<std::filesystem::path> derive_install_root(const std::filesystem::path& executable);

// Any thread. The running executable's path, from the operating system; the
// error is the system's input/output message.
Result<std::filesystem::path> running_executable_path();

}  // namespace quorvin
