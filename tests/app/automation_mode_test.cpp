#include "app/automation_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvin {
namespace {

constexpr const char* kNotThisBuild =
    "Quorvin: this build cannot be driven by WebDriver: only a build configured with -DQUORVIN_AUTOMATION=ON can "
    "(docs/testing-your-service.md)";
constexpr const char* kFlagMissing =
    "Quorvin: started by a WebDriver server without --automation: add \"--automation\" to the browser arguments "
    "(webkitgtk:browserOptions args)";
constexpr const char* kNoDriver =
    "Quorvin: --automation is for a WebDriver server to pass: start a session through WebKitWebDriver instead of "
    "running Quorvin with it";

constexpr const char* kNoInspector =
    "Quorvin: this build cannot be inspected remotely (WEBKIT_INSPECTOR_HTTP_SERVER is set): only a build "
    "configured with -DQUORVIN_AUTOMATION=ON can (docs/testing-your-service.md)";

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  bool driver_address_set;
  bool http_inspector_set;
  bool automation_build;
  // "" for a run that goes ahead; then `driven` says which kind.
  std::string refusal;
  bool driven = false;
};

TEST(AutomationMode, OnlyAnAutomationBuildStartedByTheDriverIsDriven) {
  const std::vector<Case> cases = {
      {"ordinary build, ordinary start", {}, false, false, false, "", false},
      {"ordinary build, launch URL", {"quorvin://auth/callback?a=1"}, false, false, false, "", false},
      {"ordinary build, flag", {"--automation"}, false, false, false, kNotThisBuild},
      {"ordinary build, driver", {"--automation"}, true, false, false, kNotThisBuild},
      {"ordinary build, driver without flag", {}, true, false, false, kNotThisBuild},
      {"ordinary build, flag among URLs", {"quorvin://x", "--automation"}, false, false, false, kNotThisBuild},
      {"automation build, driver", {"--automation"}, true, false, true, "", true},
      {"automation build, driver, flag after a URL", {"quorvin://x", "--automation"}, true, false, true, "", true},
      {"automation build, ordinary start", {}, false, false, true, "", false},
      {"automation build, driver without flag", {}, true, false, true, kFlagMissing},
      {"automation build, flag without driver", {"--automation"}, false, false, true, kNoDriver},
      // Only the exact argument asks: a look-alike is an ordinary ignored argument.
      {"automation build, look-alike flag", {"--automation=1"}, false, false, true, "", false},
      {"ordinary build, look-alike flag", {"--automationx"}, false, false, false, "", false},
      // The engine's HTTP inspector gives as much control as a driver.
      {"ordinary build, HTTP inspector", {}, false, true, false, kNoInspector},
      {"ordinary build, HTTP inspector and driver", {"--automation"}, true, true, false, kNotThisBuild},
      {"automation build, HTTP inspector", {}, false, true, true, "", false},
      {"automation build, driver and HTTP inspector", {"--automation"}, true, true, true, "", true},
  };
  for (const auto& c : cases) {
    auto decision = decide_automation({c.arguments, c.driver_address_set, c.http_inspector_set, c.automation_build});
    if (c.refusal.empty()) {
      ASSERT_TRUE(decision) << c.name << ": " << decision.error();
      EXPECT_EQ(*decision, c.driven) << c.name;
    } else {
      ASSERT_FALSE(decision) << c.name;
      EXPECT_EQ(decision.error(), c.refusal) << c.name;
    }
  }
}

TEST(AutomationMode, TheLineAtStartNamesTheScratchProfile) {
  EXPECT_EQ(automation_on_line("/tmp/quorvin-automation-abc123"),
            "Quorvin: automation is on: a WebDriver session drives the main window; website data is in the scratch "
            "profile /tmp/quorvin-automation-abc123");
}

}  // namespace
}  // namespace quorvin
