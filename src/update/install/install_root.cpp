/*
 * Finds the running executable through /proc and climbs from its path to the directory that holds
 * the application. The climb works on the path's text alone and fails as soon as a level has no
 * usable parent.
 */
#include "update/install/install_root.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace quorvin {
namespace {

constexpr const char* kExtractPathError = "Failed to determine updater package extract path.";

// The parent of a path, or nothing for a root or a path of one relative
// component: an empty path is no directory to install into.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // The parent_path() of "/" is "/" again, so without this test a climb would stay at the root
  // instead of failing.
  if (path.empty() || path == path.root_path()) return std::nullopt;
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

}  // namespace

Result<std::filesystem::path> derive_install_root(const std::filesystem::path& executable) {
  auto directory = parent_of(executable);
  if (!directory) return fail(kExtractPathError);
  // For "/x/App.app/Contents/MacOS/app" the directory is "/x/App.app/Contents/MacOS", and two more
  // steps give "/x/App.app". For "/opt/app/run" the answer is "/opt/app" at once.
  if (directory->string().find("Contents/MacOS") == std::string::npos) return *directory;
  auto contents = parent_of(*directory);
  if (!contents) return fail(kExtractPathError);
  auto bundle = parent_of(*contents);
  if (!bundle) return fail(kExtractPathError);
  return *bundle;
}

Result<std::filesystem::path> running_executable_path() {
  std::string buffer(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
  // readlink() cuts a long path short without an error, so a completely filled buffer may hold
  // only part of it and is refused. The longest path accepted is 4095 bytes.
  if (static_cast<std::size_t>(length) == buffer.size()) return fail("File name too long (os error 36)");
  buffer.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(buffer);
}

}  // namespace quorvin
