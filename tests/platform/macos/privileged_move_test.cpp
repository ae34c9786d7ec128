#include "platform/macos/privileged_move.h"

#include <gtest/gtest.h>

#include "base/shell_quote.h"
#include "update/install_test_support.h"

namespace quorvin::macos {
namespace {

using namespace quorvin::testing;

// The macOS text, exactly, for a bundle path holding a single quote and a
// double quote: the shell quoting first, then the AppleScript string escapes.
TEST(MacPrivilegedMove, AppleScriptEscapesBackslashesAndDoubleQuotes) {
  const PrivilegedMovePaths paths{"/private/var/folders/x/T/extract", "/Applications/Bob's \"Q\".app",
                                  "/Applications/.Bob's \"Q\".app.quorvin-new-abc123",
                                  "/Applications/.Bob's \"Q\".app.quorvin-old-abc123"};
  const std::string command = privileged_move_command(paths, false);
  EXPECT_EQ(
      command,
      "mv -T -- '/private/var/folders/x/T/extract' '/Applications/.Bob'\\''s \"Q\".app.quorvin-new-abc123' || "
      "{ rm -rf -- '/Applications/.Bob'\\''s \"Q\".app.quorvin-new-abc123'; exit 1; }; "
      "mv -T -- '/Applications/Bob'\\''s \"Q\".app' '/Applications/.Bob'\\''s \"Q\".app.quorvin-old-abc123' || "
      "{ rm -rf -- '/Applications/.Bob'\\''s \"Q\".app.quorvin-new-abc123'; exit 1; }; "
      "if mv -T -- '/Applications/.Bob'\\''s \"Q\".app.quorvin-new-abc123' '/Applications/Bob'\\''s \"Q\".app'; "
      "then rm -rf -- '/Applications/.Bob'\\''s \"Q\".app.quorvin-old-abc123'; "
      "else mv -T -- '/Applications/.Bob'\\''s \"Q\".app.quorvin-old-abc123' '/Applications/Bob'\\''s \"Q\".app'; "
      "rm -rf -- '/Applications/.Bob'\\''s \"Q\".app.quorvin-new-abc123'; exit 1; fi");
  EXPECT_EQ(privileged_applescript("rm -rf -- '/Applications/Bob'\\''s \"Q\".app'"),
            "do shell script \"rm -rf -- '/Applications/Bob'\\\\''s \\\"Q\\\".app'\" with administrator privileges");
}

// The command run by a real shell: the new tree takes the place of the old
// one, the old one is gone, and nothing else is left.
TEST(MacPrivilegedMove, CommandReplacesTheTreeWhenRunByTheShell) {
  ScratchDirectory scratch;
  const fs::path parent = scratch.path() / "Bob's apps";
  write_file(parent / "it's Quorvin/version", "0.1.11");
  write_file(scratch.path() / "extract/version", "0.1.12");
  const PrivilegedMovePaths paths{scratch.path() / "extract", parent / "it's Quorvin",
                                  parent / ".it's Quorvin.quorvin-new-abc123",
                                  parent / ".it's Quorvin.quorvin-old-abc123"};
  auto moved = run_privileged_shell_command("env", privileged_move_command(paths, true));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(describe_tree(parent), (std::vector<std::string>{"it's Quorvin/", "it's Quorvin/version = 0.1.12"}));
  EXPECT_FALSE(fs::exists(scratch.path() / "extract"));
}

// When the last rename fails, the old tree goes back where it was.
TEST(MacPrivilegedMove, CommandPutsTheOldTreeBackWhenTheFinalRenameFails) {
  ScratchDirectory scratch;
  const fs::path parent = scratch.path() / "apps";
  write_file(parent / "Quorvin/version", "0.1.11");
  write_file(scratch.path() / "extract/version", "0.1.12");
  // A `mv` that refuses to move the staged tree onto the install root.
  const fs::path tools = scratch.path() / "tools";
  write_file(tools / "mv", "#!/bin/sh\ncase \"$3\" in *.quorvin-new-*) exit 1;; esac\nexec /bin/mv \"$@\"\n",
             fs::perms(0755));
  const PrivilegedMovePaths paths{scratch.path() / "extract", parent / "Quorvin", parent / ".Quorvin.quorvin-new-x",
                                  parent / ".Quorvin.quorvin-old-x"};
  const std::string command =
      "PATH=" + shell_quote(tools.string()) + ":$PATH; " + privileged_move_command(paths, false);
  auto moved = run_privileged_shell_command("env", command);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Failed to move the new app into place");
  EXPECT_EQ(describe_tree(parent), (std::vector<std::string>{"Quorvin/", "Quorvin/version = 0.1.11"}));
}

TEST(MacPrivilegedMove, AnyOutcomeButSuccessIsTheSameFailure) {
  for (const std::string program : {"false", "/nonexistent/pkexec"}) {
    SCOPED_TRACE(program);
    auto moved = run_privileged_shell_command(program, "true");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Failed to move the new app into place");
  }
  auto failing_command = run_privileged_shell_command("env", "exit 3");
  ASSERT_FALSE(failing_command);
  EXPECT_EQ(failing_command.error(), "Failed to move the new app into place");
}

}  // namespace
}  // namespace quorvin::macos
