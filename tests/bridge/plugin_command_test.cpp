/*
 * Exercises split_plugin_command, which cuts a text such as `plugin:window|set_title` into a
 * plugin and a command name. One test walks through texts that split, the other through texts that
 * must come back with an error quoting them.
 */
#include <gtest/gtest.h>

#include "bridge/dispatcher.h"

namespace quorvin {
namespace {

TEST(PluginCommand, SplitsThePluginAndTheCommandName) {
  const struct {
    std::string_view cmd;
    std::string plugin;
    std::string command;
  } cases[] = {
      {"plugin:window|set_title", "window", "set_title"},
      {"plugin:window|set_title|ignored", "window", "set_title"},
      {"plugin:window", "window", ""},
      {"plugin:window|", "window", ""},
      {"plugin:|set_title", "", "set_title"},
      {"plugin:", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd));
    // A missing bar gives an empty command, not an error, and whatever follows a second bar is
    // dropped.
    auto split = split_plugin_command(c.cmd);
    ASSERT_TRUE(split) << split.error();
    EXPECT_EQ(split->plugin, c.plugin);
    EXPECT_EQ(split->command, c.command);
  }
}

TEST(PluginCommand, TheApplicationsOwnCommandsAreNotPluginCommands) {
  // A capital P, a leading space or a missing colon is enough to refuse.
  for (std::string_view cmd : {"shell_version", "Plugin:window|set_title", "plugin", " plugin:window|x", ""}) {
    SCOPED_TRACE(std::string(cmd));
    auto split = split_plugin_command(cmd);
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error(), "`" + std::string(cmd) + "` is not a plugin command");
  }
}

}  // namespace
}  // namespace quorvin
