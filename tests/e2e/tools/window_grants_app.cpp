// The application as shipped, except that the service's pages in window
// "main" are granted every `window` and `webview` command, not only the
// queries: the shipped grant table refuses the setters, and this test-only
// build is how the end-to-end tests reach them. Never installed.
#include <memory>
#include <string>

#include "app/startup.h"
#include "config/permission_data.h"
#include "plugins/window_plugin.h"

int main(int argc, char** argv) {
  using namespace quorvin;
  StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.make_context = []() -> Result<CompiledContext> {
    auto context = make_compiled_context();
    if (!context) return context;
    const std::pair<const char*, std::unique_ptr<Plugin>> plugins[] = {{"window", make_core_window_plugin()},
                                                                       {"webview", make_core_webview_plugin()}};
    for (const auto& [name, plugin] : plugins) {
      for (const auto& [command, handler] : plugin->commands()) {
        context->permissions.grants["plugin:" + std::string(name) + "|" + command] = {
            GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
      }
    }
    return context;
  };
  return run_application(std::move(options));
}
