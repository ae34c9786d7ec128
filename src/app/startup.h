// The path from process entry to the running event loop, and the one-time
// setup step that runs when the loop is ready.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/entropy.h"
#include "config/compiled_context.h"
#include "shell/app_builder.h"
#include "shell/backend.h"
#include "update/update_task.h"

namespace quorvin {

// Everything start-up takes from outside, so that tests can replace the
// compiled-in context, the platform backend or the entropy source.
struct StartupOptions {
  std::vector<std::string> launch_arguments;
  std::function<Result<CompiledContext>()> make_context = make_compiled_context;
  std::function<std::unique_ptr<Backend>(const CompiledContext&, const std::vector<std::string>&)> make_backend;
  EntropySource entropy = system_entropy;
  // The page bridge; empty means the real one built from the compiled-in
  // permission data.
  std::function<std::shared_ptr<PageIntegration>(const AppHandle&)> make_page_integration;
  // Starts the update check task on the asynchronous runtime (setup step 4).
  // Logic tests replace it: a detached task still talking to the network
  // when a test process ends would race its teardown.
  std::function<void(const AppHandle&)> start_update_check = start_update_task;
  // Extra plugins after the four of the application (tests observe
  // lifecycle order with them).
  std::vector<std::function<std::unique_ptr<Plugin>()>> extra_plugins;
  // Set for a run that a WebDriver server drives (automation builds only):
  // the scratch directory for its website data. Such a run checks for no
  // update: an update would replace and restart the program under the
  // driver's feet.
  std::optional<std::string> automation_profile_dir;
};

// Main thread. The application entry: builds and runs the application and
// returns the process exit status. Fatal conditions print their message on
// standard error and abort.
int run_application(StartupOptions options);

// Main thread, once, when the event loop is ready: creates the main window
// and starts the application's background work.
Result<void> setup_application(const AppHandle& app, const std::function<void(const AppHandle&)>& start_update_check);

// The default backend: GTK windows with WebKitGTK web views; with
// `automation_profile_dir`, one that a WebDriver server drives.
std::unique_ptr<Backend> make_desktop_backend(const CompiledContext& context,
                                              const std::vector<std::string>& launch_arguments,
                                              const std::optional<std::string>& automation_profile_dir = std::nullopt);

}  // namespace quorvin
