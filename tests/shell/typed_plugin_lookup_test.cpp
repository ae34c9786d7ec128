/*
 * Checks that the typed find_plugin needs both the right name and the right type. Each test builds
 * an application from a list of small plugins and compares the typed lookup with what was
 * registered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/application.h"

namespace quorvin {
namespace {

class CounterPlugin : public Plugin {
 public:
  static constexpr std::string_view kName = "counter";
  std::string name() const override { return std::string(kName); }
};

// Registered under the counter's name, yet of another type.
class ImpostorPlugin : public Plugin {
 public:
  std::string name() const override { return std::string(CounterPlugin::kName); }
};

class OtherPlugin : public Plugin {
 public:
  static constexpr std::string_view kName = "other";
  std::string name() const override { return std::string(kName); }
};

// Takes the list by value and moves it on, as the unique_ptrs in it cannot be copied.
std::shared_ptr<Application> app_with(std::vector<std::unique_ptr<Plugin>> plugins) {
  Application::Parts parts;
  parts.plugins = std::move(plugins);
  return std::make_shared<Application>(std::move(parts));
}

TEST(TypedPluginLookup, FindsThePluginOfTheTypeByItsName) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<OtherPlugin>());
  auto counter = std::make_unique<CounterPlugin>();
  // The address is taken before the move, which leaves counter null; the lookup must return this
  // very object.
  CounterPlugin* registered = counter.get();
  plugins.push_back(std::move(counter));
  auto app = app_with(std::move(plugins));

  EXPECT_EQ(app->find_plugin<CounterPlugin>(), registered);
  EXPECT_NE(app->find_plugin<OtherPlugin>(), nullptr);
}

TEST(TypedPluginLookup, IsNullWhenMissingOrOfAnotherType) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<ImpostorPlugin>());
  auto app = app_with(std::move(plugins));

  // The name alone does find the impostor, so the null for CounterPlugin below comes from its
  // type, while OtherPlugin is null because nothing has its name.
  EXPECT_NE(app->find_plugin(CounterPlugin::kName), nullptr);
  EXPECT_EQ(app->find_plugin<CounterPlugin>(), nullptr);
  EXPECT_EQ(app->find_plugin<OtherPlugin>(), nullptr);
}

}  // namespace
}  // namespace quorvin
