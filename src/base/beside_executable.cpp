/*
 * Looks for a file next to the executable and then, if the executable lies in the build tree, in
 * that tree. find_beside_executable supplies the running program's path and the compiled-in tree
 * to find_beside, which holds the rule. File system errors count as not found, so the caller gets
 * no reason for a failed search.
 */
#include "base/beside_executable.h"

#include <algorithm>
#include <system_error>

namespace quorvin {
namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& directory) {
  std::error_code error;
  // Resolves symbolic links and dot-dot parts on both sides, so that two spellings of one
  // directory compare equal.
  const auto inner = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const auto outer = std::filesystem::weakly_canonical(directory, error);
  // An empty path has no last component, so the step back from its end below would be invalid.
  if (error || outer.empty()) return false;
  // Component by component: /a/build-old is not inside /a/build.
  auto outer_end = outer.end();
  if (outer.filename().empty()) --outer_end;  // a trailing separator
  // Reaching outer_end means each component of the directory matched; a path /a against the
  // directory /a/build stops early and is outside.
  return std::mismatch(outer.begin(), outer_end, inner.begin(), inner.end()).first == outer_end;
}

}  // namespace

std::optional<std::filesystem::path> find_beside(const std::filesystem::path& executable,
                                                 const std::filesystem::path& build_tree,
                                                 const std::filesystem::path& in_application_directory,
                                                 const std::filesystem::path& in_build_tree) {
  const auto installed = executable.parent_path() / in_application_directory;
  if (is_file(installed)) return installed;
  if (!lies_inside(executable, build_tree)) return std::nullopt;
  const auto built = build_tree / in_build_tree;
  if (is_file(built)) return built;
  return std::nullopt;
}

std::optional<std::filesystem::path> find_beside_executable(const std::filesystem::path& in_application_directory,
                                                            const std::filesystem::path& in_build_tree) {
  std::error_code error;
  // The kernel's own link, so argv[0] and PATH play no part.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return find_beside(executable, QUORVIN_BUILD_TREE_DIR, in_application_directory, in_build_tree);
}

}  // namespace quorvin
