#include <glib.h>
#include <gtest/gtest.h>

#include "plugins/app_plugin.h"
#include "plugins/path_plugin.h"
#include "shell/app_builder.h"
#include "shell/headless/headless_backend.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using Capture = testing::CapturingResponder;

struct Outcome {
  bool ok;
  nlohmann::json value;
};

// Calls one command of `plugin` directly, as the dispatcher would.
Outcome call(Plugin& plugin, const std::string& command, nlohmann::json args) {
  static AppHandle app = [] {
    auto builder = AppBuilder::create();
    return *builder->build(*make_compiled_context(), std::make_unique<HeadlessBackend>());
  }();
  auto capture = std::make_shared<Capture>();
  Invocation invocation;
  invocation.command = command;
  invocation.body = std::move(args);
  invocation.app = app;
  invocation.responder = capture;
  auto handler = plugin.commands().find(command);
  if (handler == plugin.commands().end()) return {false, "no such command"};
  handler->second(invocation);
  if (!capture->answer) return {false, "no answer"};
  return {capture->answer->kind != InvokeResponse::Kind::Failure, nlohmann::json::parse(capture->answer->json_text)};
}

TEST(CoreAppPlugin, AnswersWithTheApplicationsIdentity) {
  auto plugin = make_core_app_plugin();
  const std::pair<const char*, nlohmann::json> cases[] = {
      {"version", "0.1.11"},      {"name", "Quorvin"},     {"identifier", "com.oskvargroup.quorvin"},
      {"shell_version", "0.1.11"}, {"bundle_type", "app"}, {"supports_multiple_windows", true},
  };
  for (const auto& [command, expected] : cases) {
    auto outcome = call(*plugin, command, nlohmann::json::object());
    EXPECT_TRUE(outcome.ok) << command;
    EXPECT_EQ(outcome.value, expected) << command;
  }
  EXPECT_TRUE(call(*plugin, "register_listener", {{"event", "back"}, {"handler", 5}}).ok);
  EXPECT_TRUE(call(*plugin, "remove_listener", {{"event", "back"}, {"handler", 5}}).ok);
  EXPECT_FALSE(call(*plugin, "remove_listener", {{"event", "back"}, {"handler", 5}}).ok);
  EXPECT_EQ(call(*plugin, "register_listener", {{"event", "back"}}).value,
            "invalid args `handler` for command `register_listener`: command register_listener missing required key "
            "handler");
}

TEST(CorePathPlugin, PathArithmetic) {
  auto plugin = make_core_path_plugin();
  struct Case {
    const char* command;
    nlohmann::json args;
    bool ok;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"basename", {{"path", "/a/b/c.txt"}}, true, "c.txt"},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, true, "c"},
      {"basename", {{"path", "/a/b/"}}, true, "b"},
      {"dirname", {{"path", "/a/b/c.txt"}}, true, "/a/b"},
      {"dirname", {{"path", "c.txt"}}, true, "."},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, true, "gz"},
      {"extname", {{"path", "/a/b/c"}}, false, "the path `/a/b/c` has no extension"},
      {"is_absolute", {{"path", "/a"}}, true, true},
      {"is_absolute", {{"path", "a"}}, true, false},
      {"join", {{"paths", {"a", "/b", "../c", "d/"}}}, true, "a/c/d"},
      {"normalize", {{"path", "/a/./b/../c//d"}}, true, "/a/c/d"},
      {"resolve", {{"paths", {"/x", "y", "/z", "w"}}}, true, "/z/w"},
      {"join", {{"paths", "a"}}, false,
       "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence of strings"},
  };
  for (const auto& c : cases) {
    auto outcome = call(*plugin, c.command, c.args);
    EXPECT_EQ(outcome.ok, c.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(outcome.value, c.expected) << c.command << " " << c.args.dump();
  }
}

TEST(CorePathPlugin, BaseDirectoriesAreNamedByTheIdentifier) {
  auto plugin = make_core_path_plugin();
  const std::string data = g_get_user_data_dir();
  EXPECT_EQ(call(*plugin, "resolve_directory", {{"directory", "appData"}}).value, data + "/com.oskvargroup.quorvin");
  EXPECT_EQ(call(*plugin, "resolve_directory", {{"directory", "appCache"}, {"path", "x/y"}}).value,
            std::string(g_get_user_cache_dir()) + "/com.oskvargroup.quorvin/x/y");
  EXPECT_EQ(call(*plugin, "resolve_directory", {{"directory", "home"}}).value, std::string(g_get_home_dir()));
  EXPECT_FALSE(call(*plugin, "resolve_directory", {{"directory", "appData"}, {"path", "../../etc"}}).ok);
  EXPECT_FALSE(call(*plugin, "resolve_directory", {{"directory", "appData"}, {"path", "/etc"}}).ok);
  EXPECT_EQ(call(*plugin, "resolve_directory", {{"directory", "nowhere"}}).value,
            "unknown or unavailable base directory `nowhere`");
}

}  // namespace
}  // namespace quorvin
