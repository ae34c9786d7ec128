// The `deep-link` plugin's page commands, called through the dispatcher
// with a grant made for the test, while the headless backend hands over
// launch URLs as the system would.
#include <gtest/gtest.h>

#include "launch/deep_link_plugin.h"
#include "support/dispatch_driver.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

constexpr const char* kGetCurrent = "plugin:deep-link|get_current";

DispatchDriver::Setup deep_link_setup() {
  DispatchDriver::Setup setup;
  setup.plugins.push_back(make_deep_link_plugin());
  setup.permissions = grant_to_main(
      {kGetCurrent, "plugin:deep-link|register", "plugin:deep-link|unregister", "plugin:deep-link|is_registered"});
  return setup;
}

TEST(DeepLinkCommands, GetCurrentFollowsTheLatestBatch) {
  DispatchDriver::run(deep_link_setup(), [](DispatchDriver& driver) {
    auto current = [&driver] {
      auto answer = driver.call(kGetCurrent, nlohmann::json::object());
      EXPECT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
      return nlohmann::json::parse(answer.json_text);
    };
    // Before the system handed over any URL there is no batch at all.
    EXPECT_EQ(current(), nullptr);

    struct Step {
      std::vector<std::string> handed_over;
      nlohmann::json expected;
    };
    const Step steps[] = {
        // URLs that do not parse are dropped; the others are kept in their
        // serialised form, in order.
        {{"quorvin://auth/callback?a=1&b=2", "not a url", "HTTPS://Example.test/x y"},
         {"quorvin://auth/callback?a=1&b=2", "https://example.test/x%20y"}},
        // The next batch replaces the previous one rather than adding to it.
        {{"quorvin://auth/callback?c=3"}, {"quorvin://auth/callback?c=3"}},
        // A batch with nothing usable still replaces it.
        {{"::"}, nlohmann::json::array()},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(nlohmann::json(step.handed_over).dump());
      driver.backend().simulate_open(step.handed_over);
      driver.settle();
      EXPECT_EQ(current(), step.expected);
    }
  });
}

TEST(DeepLinkCommands, RegistrationIsUnsupportedAfterTheArgumentIsRead) {
  DispatchDriver::run(deep_link_setup(), [](DispatchDriver& driver) {
    for (const std::string command : {"register", "unregister", "is_registered"}) {
      SCOPED_TRACE(command);
      const std::string cmd = "plugin:deep-link|" + command;
      EXPECT_EQ(failure_text(driver.call(cmd, {{"protocol", "quorvin"}})), "unsupported platform");
      EXPECT_EQ(failure_text(driver.call(cmd, nlohmann::json::object())), "invalid args `protocol` for command `" +
                                                                              command + "`: command " + command +
                                                                              " missing required key protocol");
      EXPECT_EQ(failure_text(driver.call(cmd, {{"protocol", 5}})),
                "invalid args `protocol` for command `" + command + "`: invalid type: integer `5`, expected a string");
    }
  });
}

}  // namespace
}  // namespace quorvin
