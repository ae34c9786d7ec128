// Files installed beside the executable (in the application directory),
// and the same files in the build tree for programs that run from there.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvin {

// Any thread. `in_application_directory` inside the running executable's
// directory, when a file is there. Otherwise, only for an executable that
// lies inside this program's own build tree (test programs and benchmarks
// run from elsewhere in it), `in_build_tree` inside that tree, when a file
// is there. An installed copy never looks into a build tree: whoever can
// write where the tree once was would choose the code it loads.
std::optional<std::filesystem::path> find_beside_executable(const std::filesystem::path& in_application_directory,
                                                            const std::filesystem::path& in_build_tree);

// Any thread. The same rule for an executable at `executable` and a build
// tree at `build_tree`, for tests.
std::optional<std::filesystem::path> find_beside(const std::filesystem::path& executable,
                                                 const std::filesystem::path& build_tree,
                                                 const std::filesystem::path& in_application_directory,
                                                 const std::filesystem::path& in_build_tree);

}  // namespace quorvin
