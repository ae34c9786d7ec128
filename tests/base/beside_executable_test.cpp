#include "base/beside_executable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace quorvin {
namespace {

struct Layout {
  std::string name;
  std::string executable;               // relative to the scratch directory
  std::vector<std::string> files;       // that exist, relative to it
  std::optional<std::string> expected;  // what is found, relative to it
};

class ModuleLookup : public ::testing::TestWithParam<Layout> {};

TEST_P(ModuleLookup, FindsTheInstalledCopyAndTheBuildTreeOnlyFromInsideIt) {
  testing::ScratchDirectory scratch;
  const auto& layout = GetParam();
  for (const auto& file : layout.files) {
    std::filesystem::create_directories((scratch.path() / file).parent_path());
    std::ofstream(scratch.path() / file) << "module";
  }
  const auto found =
      find_beside(scratch.path() / layout.executable, scratch.path() / "build", "lib/m.so", "src/lib/m.so");
  if (layout.expected) {
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, scratch.path() / *layout.expected);
  } else {
    EXPECT_FALSE(found) << *found;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ModuleLookup,
    ::testing::Values(
        Layout{"installed_beside", "app/quorvin", {"app/lib/m.so", "build/src/lib/m.so"}, "app/lib/m.so"},
        Layout{"built_beside", "build/src/quorvin", {"build/src/lib/m.so"}, "build/src/lib/m.so"},
        Layout{"test_program_in_the_tree", "build/tests/x/t", {"build/src/lib/m.so"}, "build/src/lib/m.so"},
        // An installed copy without the module must not take the one a
        // build tree (or whoever writes there now) holds.
        Layout{"installed_copy_never_looks_into_the_tree", "app/quorvin", {"build/src/lib/m.so"}, std::nullopt},
        Layout{"a_sibling_whose_name_begins_alike", "build-old/quorvin", {"build/src/lib/m.so"}, std::nullopt},
        Layout{"nowhere", "build/tests/t", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<Layout>& tested) { return tested.param.name; });

}  // namespace
}  // namespace quorvin
