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

TEST(Restart, RelaunchedExecutableFollowsTheInstalledTree) {
  ScratchDirectory temp("quorvin-restart");
  // A plain install root: the running executable's file name inside it.
  auto plain = relaunch_executable(temp.path() / "quorvin-app", "/somewhere/else/quorvin");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, temp.path() / "quorvin-app" / "quorvin");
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
