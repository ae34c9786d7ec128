/*
 * Checks shell_quote against exact expected texts, then lets a real shell read quoted texts back
 * through a scratch file.
 */
#include "base/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_contents.h"
#include "support/run_shell.h"
#include "support/scratch_directory.h"

namespace quorvin {
namespace {

using testing::read_file;
using testing::run_shell;
using testing::ScratchDirectory;

TEST(ShellQuote, KeepsEveryTextOneWord) {
  EXPECT_EQ(shell_quote("/opt/Quorvin"), "'/opt/Quorvin'");
  // A single quote cannot stand inside single quotes, so the quoting closes, adds an escaped quote
  // and opens again.
  EXPECT_EQ(shell_quote("/opt/it's here"), "'/opt/it'\\''s here'");
  EXPECT_EQ(shell_quote("''"), "''\\'''\\'''");
  EXPECT_EQ(shell_quote("$(rm -rf ~) `x` \"y\" \\z"), "'$(rm -rf ~) `x` \"y\" \\z'");
  // The shell itself reads each quoted text back unchanged.
  ScratchDirectory scratch;
  for (const std::string text : {"it's", "a b", "$(echo no)", "'", "back\\slash", "\"q\""}) {
    SCOPED_TRACE(text);
    const auto out = scratch.path() / "out";
    // printf %s adds no newline, so the file must equal the text exactly.
    ASSERT_EQ(run_shell("printf %s " + shell_quote(text) + " > " + shell_quote(out.string())), 0);
    EXPECT_EQ(read_file(out), text);
  }
}

}  // namespace
}  // namespace quorvin
