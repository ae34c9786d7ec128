#include "update/install/restart.h"

#include "base/detached_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/file_contents.h"
#include "support/scratch_directory.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

using testing::ScratchDirectory;
using testing::write_file;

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

TEST(Restart, BundleExecutableFromInfoPlist) {
  struct Case {
    const char* entry;
    std::optional<std::string> expected;
  };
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

TEST(Restart, RelaunchedExecutableFollowsTheInstalledTree) {
  ScratchDirectory temp("quorvin-restart");
  // A plain install root: the running executable's file name inside it.
  auto plain = relaunch_executable(temp.path() / "quorvin-app", "/somewhere/else/quorvin");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, temp.path() / "quorvin-app" / "quorvin");

  // A bundle: the name the new Info.plist gives, which an update may change.
  fs::path bundle = temp.path() / "Quorvin.app";
  write_file(bundle / "Contents" / "Info.plist", plist_with("<key>CFBundleExecutable</key><string>Quorvin2</string>"));
  auto named = relaunch_executable(bundle, bundle / "Contents" / "MacOS" / "Quorvin");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(*named, bundle / "Contents" / "MacOS" / "Quorvin2");

  // A name that would leave the bundle's executable folder is refused, as is
  // a bundle without its property list.
  write_file(bundle / "Contents" / "Info.plist",
             plist_with("<key>CFBundleExecutable</key><string>../../../bin/sh</string>"));
  EXPECT_FALSE(relaunch_executable(bundle, bundle / "Contents" / "MacOS" / "Quorvin"));
  EXPECT_FALSE(relaunch_executable(temp.path() / "Other.app", "/x/Other.app/Contents/MacOS/Other"));
}

TEST(Restart, StartedProcessGetsTheLaunchArgumentsAndOutlivesTheCall) {
  ScratchDirectory temp("quorvin-restart");
  fs::path program = temp.path() / "quorvin";
  fs::path seen = temp.path() / "seen";
  write_file(program, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + seen.string() + ".tmp'\nmv '" + seen.string() +
                          ".tmp' '" + seen.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(start_detached_process(program, {"quorvin://auth/callback?code=1", "two words"}));
  // The guard only stops a hung run; nothing here is timed.
  for (int i = 0; i < 6000 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, program.string() + "|quorvin://auth/callback?code=1|two words|");

  auto missing = start_detached_process(temp.path() / "absent", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to start `" + (temp.path() / "absent").string() + "`: No such file or directory");
}

// A relaunch starts the new release anew: no arguments from the old command
// line (a sign-in callback must not be handed over twice), and the
// installed version in the environment, replacing a value inherited from
// an earlier relaunch rather than adding a second one.
TEST(Restart, RelaunchStartsAnewWithTheInstalledVersion) {
  ScratchDirectory temp("quorvin-restart");
  fs::path program = temp.path() / "quorvin";
  fs::path seen = temp.path() / "seen";
  write_file(program,
             "#!/bin/sh\n{ printf '%s|' \"$#\" \"$@\"; env | grep -c '^QUORVIN_RELAUNCHED_INTO='; "
             "printf '%s\\n' \"$QUORVIN_RELAUNCHED_INTO\"; } > '" +
                 seen.string() + ".tmp'\nmv '" + seen.string() + ".tmp' '" + seen.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  ::setenv(kRelaunchedIntoVariable, "0.1.10", 1);
  auto started = start_relaunch({program, "0.1.12"});
  ::unsetenv(kRelaunchedIntoVariable);
  ASSERT_TRUE(started) << started.error();
  for (int i = 0; i < 6000 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "0|1\n0.1.12\n");
}

}  // namespace
}  // namespace quorvin
