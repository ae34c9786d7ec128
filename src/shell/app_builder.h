// Collects what the application is made of before it exists: plugins in
// order, the application's own commands and the setup step. Creating the
// builder draws this run's invoke key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/entropy.h"
#include "base/result.h"
#include "shell/application.h"

namespace quorvin {

class AppBuilder {
 public:
  // Main thread. Draws 16 random bytes for the invoke key; the error is the
  // entropy source's.
  static Result<AppBuilder> create(const EntropySource& entropy = system_entropy);

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& commands(CommandTable table);
  AppBuilder& setup(SetupStep step);
  AppBuilder& page_integration(std::function<std::shared_ptr<PageIntegration>(const AppHandle&)> make);

  const std::string& invoke_key() const { return invoke_key_; }

  // Main thread. Builds the application on `backend` and initialises every
  // plugin from its section of `context`, in registration order.
  Result<AppHandle> build(CompiledContext context, std::unique_ptr<Backend> backend);

 private:
  explicit AppBuilder(std::string invoke_key) : invoke_key_(std::move(invoke_key)) {}

  std::string invoke_key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandTable commands_;
  SetupStep setup_;
  std::function<std::shared_ptr<PageIntegration>(const AppHandle&)> make_page_integration_;
};

// Any thread. 16 bytes from `entropy`, as 20 characters of Z85.
Result<std::string> draw_invoke_key(const EntropySource& entropy);

}  // namespace quorvin
