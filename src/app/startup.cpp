/*
 * Takes the process from its start-up options to an exit status. run_application either becomes
 * the update check's child or fills a builder, then makes the context, the backend and the
 * application in that order and runs the event loop. setup_application is only handed over in a
 * callback there, and does its work when the setup step runs. A failure on the way to the loop
 * ends the process through fatal.
 */
#include "app/startup.h"

#include "app/app_commands.h"
#include "app/builtin_plugins.h"
#include "app/main_window.h"
#include "base/fatal.h"
#include "base/url/url.h"
#include "bridge/page_bridge.h"
#include "config/deployer.h"
#include "config/embedded.h"
#include "launch/launch_router.h"
#include "shell/gtk/gtk_backend.h"
#include "update/install/restart.h"
#include "update/update_process.h"
#include "update/update_task.h"

namespace quorvin {

int run_application(StartupOptions options) {
  // Started as the update check's child (update/update_process.h): this
  // start-up is shared by every program built on it, so each of them is
  // its own child, as the executable that spawns it expects.
  if (options.launch_arguments.size() == 1 && options.launch_arguments.front() == kUpdateCheckFlag) {
    return run_update_check_process(options.make_context);
  }
  auto builder = AppBuilder::create(options.entropy);
  if (!builder) fatal("called `Result::unwrap()` on an `Err` value: " + builder.error());

  for (auto& plugin : make_builtin_plugins()) builder->plugin(std::move(plugin));
  for (const auto& make_plugin : options.extra_plugins) builder->plugin(make_plugin());
  builder->commands(app_command_table());
  // Must come before the setup lambda below, which copies start_update_check when it is created:
  // clearing it later would leave the copy set, and the update check would run.
  if (options.automation_profile_dir) options.start_update_check = nullptr;
  builder->setup([start_update = options.start_update_check](const AppHandle& app) {
    return setup_application(app, start_update);
  });
  builder->page_integration(options.make_page_integration ? options.make_page_integration : [](const AppHandle& app)
                                -> std::shared_ptr<PageIntegration> { return PageBridge::create(app); });

  auto context = build_context_on_large_stack(options.make_context);
  if (!context) fatal("error while running application: " + context.error());

  auto make_backend = options.make_backend
                          ? options.make_backend
                          : [&options](const CompiledContext& compiled, const std::vector<std::string>& arguments) {
                              return make_desktop_backend(compiled, arguments, options.automation_profile_dir);
                            };
  // The backend reads the context, so it is made before the next line moves the context into
  // build.
  auto backend = make_backend(*context, options.launch_arguments);
  auto app = builder->build(std::move(context).value(), std::move(backend));
  if (!app) fatal("error while running application: " + app.error());
  return finish_after_event_loop((*app)->run());
}

Result<void> setup_application(const AppHandle& app, const std::function<void(const AppHandle&)>& start_update_check) {
  auto service_url = Url::parse(app->context().config.service_url);
  if (!service_url) fatal("有効な起動 URL: " + service_url.error());

  // The window comes first, and an error in creating it returns at once, so neither the launch
  // router nor the update check starts without a window.
  TRY(create_main_window(*app, *service_url));
  register_launch_router(app);
  // Empty for an automation run, where run_application cleared it.
  if (start_update_check) start_update_check(app);
  return success();
}

std::unique_ptr<Backend> make_desktop_backend(const CompiledContext& context,
                                              const std::vector<std::string>& launch_arguments,
                                              const std::optional<std::string>& automation_profile_dir) {
  GtkBackendOptions options;
  if (automation_profile_dir) options.automation = AutomationRun{*automation_profile_dir, context.config.version};
  options.application_id = context.config.identifier;
  options.launch_arguments = launch_arguments;
  options.default_icon = context.icon;
  // Only a demo build sets the embedded certificate and its hosts; other builds leave both fields
  // at their defaults.
  if (deployer::kDemoBuild) {
    auto pem = embedded::demo_server_certificate();
    options.trusted_certificate_pem = std::string(pem.begin(), pem.end());
    // The demo certificate names both loopback spellings of the service.
    options.trusted_hosts = {"localhost", "127.0.0.1"};
  }
  return make_gtk_backend(std::move(options));
}

}  // namespace quorvin
