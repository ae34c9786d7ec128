/*
 * Checks with lstat() first the directory, then the marker inside it, so the error message can say
 * which was wrong.
 */
#include "update/install_root_marker.h"

#include <sys/stat.h>

#include <string>

namespace quorvin {

bool has_install_root_marker(const std::filesystem::path& directory) {
  struct stat status {};
  const auto marker = directory / kInstallRootMarker;
  // A symbolic link to a regular file does not count, and any lstat() error reads as no marker.
  return ::lstat(marker.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Result<void> check_install_root_marker(const std::filesystem::path& directory) {
  struct stat status {};
  // Needed besides the marker check, which would follow a symbolic link standing in for the
  // directory.
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return fail("The application directory `" + directory.string() + "` cannot be updated: it is not a directory");
  }
  if (!has_install_root_marker(directory)) {
    return fail("The application directory `" + directory.string() + "` cannot be updated: it holds no `" +
                std::string(kInstallRootMarker) +
                "` marker, so it may be shared with other programs; reinstall the application from a release "
                "package");
  }
  return success();
}

}  // namespace quorvin
