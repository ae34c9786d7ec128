/*
 * Checks how the name of a bundle's executable is read from its property list and turned into the
 * path to start after an update. One test hands property list text straight to the reader; the
 * other writes it into a scratch bundle on disk and asks for the whole path.
 */
#include "platform/macos/app_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/file_contents.h"
#include "support/scratch_directory.h"

namespace quorvin::macos {
namespace {

namespace fs = std::filesystem;

using testing::ScratchDirectory;
using testing::write_file;

// The entry sits between two other string entries, so a reader that took the wrong neighbour would
// return "Quorvin" or "0.1.12" where nothing is expected.
std::string plist_with(const std::string& executable_entry) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleName</key>
  <string>Quorvin</string>
)" + executable_entry +
         R"(
  <key>CFBundleVersion</key>
  <string>0.1.12</string>
</dict>
</plist>
)";
}

TEST(AppBundle, ExecutableFromInfoPlist) {
  struct Case {
    const char* entry;
    std::optional<std::string> expected;
  };
  // Entities must be decoded: `&amp;` is "&", `&#45;` is "-" and `&#x41;` is "A", giving "Q&A-A".
  // An empty name, a value that is no string and an absent key all give no name.
  const Case cases[] = {
      {"<key>CFBundleExecutable</key><string>Quorvin</string>", "Quorvin"},
      {"<key>CFBundleExecutable</key>\n\t  <string>Quorvin Next</string>", "Quorvin Next"},
      {"<key>CFBundleExecutable</key><string>Q&amp;A&#45;&#x41;</string>", "Q&A-A"},
      {"<key>CFBundleExecutable</key><string></string>", std::nullopt},
      {"<key>CFBundleExecutable</key><integer>3</integer>", std::nullopt},
      {"<key>CFBundleIdentifier</key><string>app.quorvin</string>", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_bundle_executable(plist_with(c.entry)), c.expected) << c.entry;
  }
}

TEST(AppBundle, RelaunchedExecutableIsTheOneTheNewInfoPlistNames) {
  ScratchDirectory temp("quorvin-restart");
  // A bundle: the name the new Info.plist gives, which an update may change.
  fs::path bundle = temp.path() / "Quorvin.app";
  // "Quorvin2" differs from both the folder's name and CFBundleName, so only CFBundleExecutable
  // can yield it.
  write_file(bundle / "Contents" / "Info.plist", plist_with("<key>CFBundleExecutable</key><string>Quorvin2</string>"));
  auto named = bundle_relaunch_executable(bundle);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(*named, bundle / "Contents" / "MacOS" / "Quorvin2");

  // A name that would leave the bundle's executable folder is refused, as is
  // a bundle without its property list.
  write_file(bundle / "Contents" / "Info.plist",
             plist_with("<key>CFBundleExecutable</key><string>../../../bin/sh</string>"));
  EXPECT_FALSE(bundle_relaunch_executable(bundle));
  EXPECT_FALSE(bundle_relaunch_executable(temp.path() / "Other.app"));
}

}  // namespace
}  // namespace quorvin::macos
