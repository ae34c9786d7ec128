/*
 * Checks that the line written about an installed update reads back as the same executable and
 * version, and that other text reads as no installation.
 */
#include "update/update_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvin {
namespace {

TEST(UpdateCheckReport, TheParentReadsWhatTheChildInstalled) {
  // The space in the path shows that the line is not split at blanks.
  const Relaunch installed{"/opt/Quorvin dir/quorvin", "0.1.12"};
  const std::string line = update_check_report_line(installed);
  EXPECT_EQ(line.back(), '\n');
  const auto read = read_update_check_report(line);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->executable, installed.executable);
  EXPECT_EQ(read->installed_version, installed.installed_version);
}

TEST(UpdateCheckReport, AnythingElseMeansNothingWasInstalled) {
  // The JSON rows lack a member, give a number as the path, use an array, or miss the closing
  // brace.
  const std::vector<std::string> lines = {
      "",
      "[updater] check failed: no route",
      R"({"relaunch": "/opt/quorvin/quorvin"})",
      R"({"relaunch": 1, "version": "0.1.12"})",
      R"(["/opt/quorvin/quorvin", "0.1.12"])",
      R"({"relaunch": "/opt/quorvin/quorvin", "version": "0.1.12")",
  };
  for (const auto& line : lines) EXPECT_FALSE(read_update_check_report(line)) << line;
}

}  // namespace
}  // namespace quorvin
