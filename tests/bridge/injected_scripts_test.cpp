/*
 * Builds the scripts injected into a page and checks that the options are filled in and the order
 * holds: fixed scripts first, plugin scripts last in the order given. The positions used below are
 * part of what is tested, so a script added at the front shifts them.
 */
#include "bridge/injected_scripts.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorvin {
namespace {

TEST(InjectedScripts, FillEveryPlaceholderAndKeepTheOrder) {
  InjectedScriptOptions options;
  options.invoke_key = "0123456789abcdefghij";
  options.window_label = "main";
  options.webview_label = "main";
  options.plugin_scripts = {"/* plugin one */", "/* plugin two */"};
  auto scripts = build_injected_scripts(options);
  // Indexes 0 to 3 and the last two are read below, so fewer than six scripts would make them
  // overlap.
  ASSERT_GE(scripts.size(), 6u);
  // Matches upper-case markers only, so the lower-case __quorvin_channel__ expected below does not
  // count as unfilled.
  const std::regex placeholder("__[A-Z_]+__");
  for (const auto& script : scripts) EXPECT_FALSE(std::regex_search(script, placeholder)) << script.substr(0, 200);

  EXPECT_NE(scripts[0].find("__quorvin_shell__"), std::string::npos);
  EXPECT_NE(scripts[1].find("\"0123456789abcdefghij\""), std::string::npos);
  EXPECT_NE(scripts[1].find("\"linux\""), std::string::npos);
  EXPECT_NE(scripts[1].find("\"plugin:__quorvin_channel__|fetch\""), std::string::npos);
  EXPECT_NE(scripts[2].find(R"({"currentWebview":{"label":"main"},"currentWindow":{"label":"main"}})"),
            std::string::npos);
  EXPECT_EQ(scripts[3].find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_EQ(scripts[scripts.size() - 2], "/* plugin one */");
  EXPECT_EQ(scripts.back(), "/* plugin two */");

  // Freezing is off by default, and turning it on changes the script at index 3.
  options.freeze_prototype = true;
  EXPECT_NE(build_injected_scripts(options)[3].find("Object.freeze(Object.prototype);"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
