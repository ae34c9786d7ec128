/*
 * Decides whether a directory belongs to the application alone, by comparing what is in it with
 * the list in its marker file. The checks build on each other: check_application_directory() first
 * calls check_install_root_marker(), which relies on has_install_root_marker(), and then tests the
 * relaunch target and walks the tree. They only read the file system, so the answer describes the
 * moment of the call.
 */
#include "update/install/install_root_marker.h"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace quorvin {

bool has_install_root_marker(const std::filesystem::path& directory) {
  struct stat status {};
  const auto marker = directory / kInstallRootMarker;
  // lstat() does not follow links, so a symbolic link with the marker's name does not count as the
  // marker.
  return ::lstat(marker.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Result<void> check_install_root_marker(const std::filesystem::path& directory) {
  struct stat status {};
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

Result<void> check_application_directory(const std::filesystem::path& directory,
                                         const std::filesystem::path& relaunch_target) {
  if (auto marked = check_install_root_marker(directory); !marked) return marked;
  const std::string prefix = "The application directory `" + directory.string() + "` cannot be updated: ";

  struct stat status {};
  const auto target = directory / relaunch_target;
  // The target must be a bare name: "bin/app" has a parent path and is refused. As lstat() is
  // used, a symbolic link to an executable is refused too.
  if (relaunch_target.empty() || relaunch_target.has_parent_path() || ::lstat(target.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0) {
    return fail(prefix + "it holds no executable `" + relaunch_target.string() + "`");
  }

  std::set<std::string> listed;
  std::ifstream marker(directory / kInstallRootMarker);
  for (std::string line; std::getline(marker, line);) {
    if (!line.empty()) listed.insert(line);
  }
  // The target is added only when the marker lists nothing. A marker with entries must name the
  // relaunch target itself, or the walk below reports it as foreign.
  if (listed.empty()) listed.insert(relaunch_target.string());
  listed.insert(std::string(kInstallRootMarker));

  // A directory belongs to the application when something listed lies in it.
  auto holds_listed = [&](const std::string& path) {
    // The set is sorted, so the first entry not less than "bin/" is one below "bin" if there is
    // any, such as "bin/app". The slash keeps "binary" from vouching for a directory "bin".
    auto next = listed.lower_bound(path + "/");
    return next != listed.end() && next->starts_with(path + "/");
  };
  // Every foreign entry is gathered, without descending into foreign
  // folders, so that the message names the same one whatever order the
  // file system lists them in.
  std::set<std::string> foreign;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().lexically_relative(directory).string();
    std::error_code kind_error;
    // A symbolic link is treated as a file even when it points to a directory, so it must be
    // listed by its own path.
    const bool is_directory = !it->is_symlink(kind_error) && it->is_directory(kind_error);
    // Directories need no line of their own, but one with nothing listed below it is foreign, even
    // when it is empty.
    if (is_directory ? holds_listed(path) : listed.contains(path)) continue;
    foreign.insert(path);
    if (is_directory) it.disable_recursion_pending();
  }
  if (!foreign.empty()) {
    return fail(prefix + "`" + *foreign.begin() + "` in it is not part of the application, so the directory may be " +
                "shared with other programs; reinstall the application into a directory of its own");
  }
  // An error ends the walk early. It is reported after the foreign entries, so an entry already
  // found takes precedence, and an incomplete walk never counts as success.
  if (error) return fail(prefix + error.message());
  return success();
}

}  // namespace quorvin
