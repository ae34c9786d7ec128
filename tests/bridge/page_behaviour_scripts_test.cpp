/*
 * Checks what build_injected_scripts returns for given options, and in what order, by searching
 * the script text for marker strings without running it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/injected_scripts.h"

namespace quorvin {
namespace {

bool has_script_containing(const std::vector<std::string>& scripts, const std::string& text) {
  return std::any_of(scripts.begin(), scripts.end(),
                     [&](const std::string& script) { return script.find(text) != std::string::npos; });
}

TEST(PageBehaviourScripts, DragRegionsAndPrintAlwaysZoomKeysOnlyWhenTheWindowAsks) {
  InjectedScriptOptions options;
  options.invoke_key = "k";
  options.plugin_scripts = {"/* a plugin */"};
  auto scripts = build_injected_scripts(options);
  EXPECT_TRUE(has_script_containing(scripts, "data-quorvin-drag-region"));
  EXPECT_TRUE(has_script_containing(scripts, "plugin:webview|print"));
  EXPECT_FALSE(has_script_containing(scripts, "set_webview_zoom"));

  options.zoom_hotkeys = true;
  // Only zoom_hotkeys differs from the first build, so a new match can come from that option
  // alone.
  scripts = build_injected_scripts(options);
  // Stops the test on failure, because scripts.back() below is undefined on an empty list.
  ASSERT_TRUE(has_script_containing(scripts, "set_webview_zoom"));
  // The zoom keys come after the plugins' scripts, with the command key filled in.
  EXPECT_NE(scripts.back().find("set_webview_zoom"), std::string::npos);
  EXPECT_EQ(scripts.back().find("__ZOOM_MODIFIER__"), std::string::npos);
  // Second to last means nothing sits between the plugin's script and the zoom script.
  EXPECT_EQ(scripts[scripts.size() - 2], "/* a plugin */");
}

}  // namespace
}  // namespace quorvin
