/*
 * Sends commands to the `app` and `path` plugins of a headless application and compares the
 * replies with fixed values. with_core_plugins registers both plugins and starts the application;
 * the scenarios then go through `call`, whose outcome pairs an ok flag with a JSON value that
 * holds the error text when ok is false. The expected answers rest on the identity of the test
 * application, whose identifier also names its data and cache directories.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "plugins/app_plugin.h"
#include "plugins/path_plugin.h"
#include "shell/app_builder.h"
#include "shell/headless/headless_backend.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using testing::call;
using testing::HeadlessApp;

// Runs `scenario` on the main thread of a headless application with the
// `app` and `path` plugins registered.
void with_core_plugins(std::function<void(const AppHandle&)> scenario) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_core_app_plugin());
  plugins.push_back(make_core_path_plugin());
  HeadlessApp::run(std::move(scenario), std::move(plugins));
}

TEST(CoreAppPlugin, AnswersWithTheApplicationsIdentity) {
  with_core_plugins([](const AppHandle& app) {
    const std::pair<const char*, nlohmann::json> cases[] = {
        {"version", "0.1.11"},       {"name", "Quorvin"},    {"identifier", "com.oskvargroup.quorvin"},
        {"shell_version", "0.1.11"}, {"bundle_type", "app"}, {"supports_multiple_windows", true},
    };
    for (const auto& [command, expected] : cases) {
      auto outcome = call(app, "app", command, nlohmann::json::object());
      EXPECT_TRUE(outcome.ok) << command;
      EXPECT_EQ(outcome.value, expected) << command;
    }
    // The order of these three calls matters: handler 5 is registered for `back`, removed once,
    // and the second removal then finds nothing to match and fails.
    EXPECT_TRUE(call(app, "app", "register_listener", {{"event", "back"}, {"handler", 5}}).ok);
    EXPECT_TRUE(call(app, "app", "remove_listener", {{"event", "back"}, {"handler", 5}}).ok);
    EXPECT_FALSE(call(app, "app", "remove_listener", {{"event", "back"}, {"handler", 5}}).ok);
    EXPECT_EQ(call(app, "app", "register_listener", {{"event", "back"}}).value,
              "invalid args `handler` for command `register_listener`: command register_listener missing required "
              "key handler");
  });
}

TEST(CorePathPlugin, PathArithmetic) {
  with_core_plugins([](const AppHandle& app) {
    struct Case {
      const char* command;
      nlohmann::json args;
      bool ok;
      nlohmann::json expected;
    };
    // join and resolve treat absolute parts differently. join strings `a`, `/b`, `../c`, `d/`
    // together as a/b/../c/d and tidies that to a/c/d, while resolve starts over at `/z` and so
    // drops `/x` and `y`.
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
        {"join",
         {{"paths", "a"}},
         false,
         "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence of strings"},
    };
    for (const auto& c : cases) {
      auto outcome = call(app, "path", c.command, c.args);
      // Several rows share a command, so the arguments are printed to tell which one failed.
      EXPECT_EQ(outcome.ok, c.ok) << c.command << " " << c.args.dump();
      EXPECT_EQ(outcome.value, c.expected) << c.command << " " << c.args.dump();
    }
  });
}

TEST(CorePathPlugin, BaseDirectoriesAreNamedByTheIdentifier) {
  with_core_plugins([](const AppHandle& app) {
    // The expected paths start from GLib's own answers, because these directories depend on the
    // user and environment running the test.
    const std::string data = g_get_user_data_dir();
    EXPECT_EQ(call(app, "path", "resolve_directory", {{"directory", "appData"}}).value,
              data + "/com.oskvargroup.quorvin");
    EXPECT_EQ(call(app, "path", "resolve_directory", {{"directory", "appCache"}, {"path", "x/y"}}).value,
              std::string(g_get_user_cache_dir()) + "/com.oskvargroup.quorvin/x/y");
    // `home` is the bare directory, with no identifier appended.
    EXPECT_EQ(call(app, "path", "resolve_directory", {{"directory", "home"}}).value, std::string(g_get_home_dir()));
    // The extra path has to stay below the base directory: climbing out with `..` is refused, and
    // so is an absolute path.
    EXPECT_FALSE(call(app, "path", "resolve_directory", {{"directory", "appData"}, {"path", "../../etc"}}).ok);
    EXPECT_FALSE(call(app, "path", "resolve_directory", {{"directory", "appData"}, {"path", "/etc"}}).ok);
    EXPECT_EQ(call(app, "path", "resolve_directory", {{"directory", "nowhere"}}).value,
              "unknown or unavailable base directory `nowhere`");
  });
}

}  // namespace
}  // namespace quorvin
