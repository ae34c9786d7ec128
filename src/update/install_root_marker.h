// The proof that a directory is this application's own install root, and so
// may be replaced as a whole by an update. Packaging writes the marker file
// (`cmake --install` and tools/make-release); without it the directory could
// be a shared one such as /usr/bin, which an update must never replace.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// File name of the marker, at the top of the install root and of every
// update package's tree.
inline constexpr std::string_view kInstallRootMarker = ".quorvin-install-root";

// Any thread. Succeeds when `directory` is a real directory (not a symbolic
// link) holding the marker as a regular file. Otherwise fails with a message
// naming the directory; nothing is touched either way.
Result<void> check_install_root_marker(const std::filesystem::path& directory);

// Any thread. True when `directory` holds the marker as a regular file.
bool has_install_root_marker(const std::filesystem::path& directory);

}  // namespace quorvin
