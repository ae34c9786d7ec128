/*
 * Starts a small shell script through start_detached and checks what the script saw of its own
 * arguments, session and standard streams. The fixture writes the script into a scratch directory,
 * and the script leaves its findings in a file beside itself, since its output streams lead
 * nowhere. The test then polls for that file and searches its text.
 */
#include "base/detached_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/scratch_directory.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

// A program that writes what it was started with, one line per fact.
class RecordingProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_ / "record";
    // The stream targets are read before the braces redirect stdout, or the record would name its
    // own file. The final mv makes record.txt appear complete, so record() cannot read half of it.
    std::ofstream(program_) << "#!/bin/sh\n"
                               "out=\"$(dirname \"$0\")/record.txt\"\n"
                               "streams=\"stdout=$(readlink /proc/$$/fd/1) stderr=$(readlink /proc/$$/fd/2)\"\n"
                               "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done;\n"
                               "  echo \"sid=$(ps -o sid= -p $$ | tr -d ' ')\"; echo \"pid=$$\";\n"
                               "  echo \"stdin=$(readlink /proc/$$/fd/0)\"; echo \"$streams\"; }"
                               " > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
    fs::permissions(program_, fs::perms::owner_all);
  }

  // Waits for the program's record (a guard against a hung test, not a measurement).
  std::string record() {
    const fs::path file = dir_ / "record.txt";
    // Gives up after 1000 waits of 10 ms, about 10 seconds; the text is then empty and the
    // expectations on it fail.
    for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScratchDirectory scratch_{"quorvin-detached"};
  // Initialised from scratch_, so it must stay declared after it.
  const fs::path dir_ = scratch_.path();
  fs::path program_;
};

TEST_F(RecordingProgram, ArgumentsArriveUntouchedInANewSessionWithoutOurStreams) {
  // A shell reading this would split it, expand it or run parts of it; argc=1 and the identical
  // text show that none did.
  const std::string url = "https://example.com/?q=$(touch /tmp/x);a&b|c `id` \"quoted\" 'single' *";
  ASSERT_TRUE(start_detached({program_.string(), url}));
  const std::string text = record();
  EXPECT_NE(text.find("argc=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("arg=" + url + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stdin=/dev/null\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stdout=/dev/null stderr=/dev/null\n"), std::string::npos) << text;
  // Session leader: its session id is its own process id.
  auto pid_at = text.find("pid=");
  auto sid_at = text.find("sid=");
  ASSERT_NE(pid_at, std::string::npos);
  ASSERT_NE(sid_at, std::string::npos);
  // The 4 skips "sid=" or "pid=". With "sid=" at 10 and its newline at 17, the value has 17 - 10 -
  // 4 = 3 characters.
  EXPECT_EQ(text.substr(sid_at + 4, text.find('\n', sid_at) - sid_at - 4),
            text.substr(pid_at + 4, text.find('\n', pid_at) - pid_at - 4));
}

TEST(DetachedProcess, AMissingProgramFailsWithTheSystemsText) {
  auto started = start_detached({"/nonexistent/quorvin-no-such-program", "x"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvin
