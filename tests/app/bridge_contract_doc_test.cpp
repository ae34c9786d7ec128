// docs/bridge.md is the contract the hosted service's developers write
// against. It is written by hand, so this test holds it to the code: every
// command a page is granted and the shell registers has its own heading, and
// no heading names a command that does not exist.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "config/compiled_context.h"
#include "shell/application.h"
#include "shell/headless/headless_backend.h"

namespace quorvin {
namespace {

std::string read_contract() {
  std::ifstream file(QUORVIN_SOURCE_DIR "/docs/bridge.md");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every "#### `command`" heading of the document.
std::set<std::string> documented_commands(const std::string& text) {
  static const std::regex heading(R"(^####\s+`([^`]+)`\s*$)", std::regex::multiline);
  std::set<std::string> commands;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), heading); match != std::sregex_iterator(); ++match) {
    commands.insert((*match)[1].str());
  }
  return commands;
}

// The full command strings of everything a running application can run:
// "plugin:NAME|CMD" for plugins and the bare name for application commands.
// Read from a real start-up on the headless backend, because some plugins
// fill their command tables only when they are initialised.
std::set<std::string> registered_commands() {
  struct Lister : Plugin {
    std::set<std::string>& commands;
    explicit Lister(std::set<std::string>& out) : commands(out) {}
    std::string name() const override { return "lister"; }
    void on_event(const AppHandle& app, const RunEvent& event) override {
      if (event.kind != RunEventKind::Ready) return;
      for (const auto& plugin : app->plugins()) {
        if (plugin.get() == this) continue;
        for (const auto& [command, handler] : plugin->commands()) {
          commands.insert("plugin:" + plugin->name() + "|" + command);
        }
      }
      for (const auto& [command, handler] : app->app_commands()) commands.insert(command);
      app->find_window("main")->close();
    }
  };
  std::set<std::string> commands;
  StartupOptions options;
  options.start_update_check = nullptr;
  options.make_backend = [](const CompiledContext&, const std::vector<std::string>&) {
    return std::make_unique<HeadlessBackend>();
  };
  options.extra_plugins = {[&commands] { return std::make_unique<Lister>(commands); }};
  EXPECT_EQ(run_application(std::move(options)), 0);
  return commands;
}

TEST(BridgeContractDocument, DocumentsEveryGrantedCommandAndNothingElse) {
  const std::string text = read_contract();
  ASSERT_FALSE(text.empty()) << "docs/bridge.md is missing or empty";
  const auto documented = documented_commands(text);

  auto context = make_compiled_context();
  ASSERT_TRUE(context) << context.error();
  const auto& grants = context->permissions.grants;

  const auto registered = registered_commands();
  std::size_t granted = 0;
  for (const auto& command : registered) {
    if (!grants.contains(command)) continue;
    ++granted;
    EXPECT_TRUE(documented.contains(command)) << "granted command without a heading in docs/bridge.md: " << command;
  }
  EXPECT_GT(granted, 0u) << "no registered command is granted: the test is not looking at the right table";

  for (const auto& command : documented) {
    EXPECT_TRUE(registered.contains(command))
        << "docs/bridge.md documents a command the shell does not register: " << command;
  }
}

}  // namespace
}  // namespace quorvin
