/*
 * Decides whether an installation can be replaced, either directly or through a helper program.
 * check_privilege_program() first tests the process's own write access and falls back to
 * find_program(), which walks a colon-separated directory list.
 */
#include "update/install/install_preflight.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quorvin {

std::optional<std::filesystem::path> find_program(const std::string& program, const std::string& search_path) {
  auto runnable = [](const std::filesystem::path& path) {
    struct stat status {};
    // access() with X_OK also succeeds for a directory that can be searched, so the regular file
    // test is needed. stat() follows symbolic links, so a link to a program counts.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (runnable(program)) return std::filesystem::path(program);
    return std::nullopt;
  }
  std::size_t start = 0;
  // The bound is inclusive so that a trailing empty entry is tried: "/bin:" has size 5, and after
  // "/bin" start is 5, which yields "" and so ".". The last entry sets start to size + 1 and ends
  // the loop.
  while (start <= search_path.size()) {
    auto end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::filesystem::path directory = search_path.substr(start, end - start);
    auto candidate = (directory.empty() ? std::filesystem::path(".") : directory) / program;
    if (runnable(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

Result<void> check_privilege_program(const std::filesystem::path& install_root, const std::string& privilege_program) {
  // The swap renames entries of the parent and, on the two-rename path,
  // moves the root itself: both must be writable to go without privileges.
  const auto parent = install_root.parent_path();
  if (::access(install_root.c_str(), W_OK) == 0 && ::access(parent.c_str(), W_OK) == 0) return success();
  const char* path = std::getenv("PATH");
  // The default list replaces only an unset PATH; one that is set but empty is searched as a
  // single empty entry.
  if (find_program(privilege_program, path ? path : "/usr/bin:/bin")) return success();
  return fail("Updating `" + install_root.string() + "` needs administrator rights, and `" + privilege_program +
              "` is not installed (Debian package pkexec); install it, or update this copy by installing the new "
              "release by hand");
}

}  // namespace quorvin
