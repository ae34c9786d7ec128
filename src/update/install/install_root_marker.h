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

// Any thread; reads the tree. Succeeds when `directory` passes
// check_install_root_marker, holds `relaunch_target` (a file name) as an
// executable regular file, and holds nothing that is not the application's:
// the marker lists, one per line, the paths of the files packaging put
// there, and every other file is refused by name. (An empty marker, as
// older installs wrote it, allows the marker and the relaunch target
// alone.) An update replaces the whole directory, so anything else in it
// would be lost with the old version. Nothing is touched either way.
Result<void> check_application_directory(const std::filesystem::path& directory,
                                         const std::filesystem::path& relaunch_target);

// Any thread. True when `directory` holds the marker as a regular file.
bool has_install_root_marker(const std::filesystem::path& directory);

}  // namespace quorvin
