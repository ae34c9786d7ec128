/*
 * Gathers the application's pieces and hands them over in one step: the setters fill members and
 * return the builder for chaining, and build() moves those members into a shared Application and
 * initialises it. The invoke key comes first, so an entropy failure ends create() before a builder
 * exists.
 */
#include "shell/app_builder.h"

#include <array>

#include "base/z85.h"

namespace quorvin {

Result<std::string> draw_invoke_key(const EntropySource& entropy) {
  std::array<std::uint8_t, 16> bytes{};
  TRY(entropy(bytes));
  // Z85 encodes whole groups of four bytes, and 16 bytes make four groups of five characters.
  return *z85_encode(bytes);
}

Result<AppBuilder> AppBuilder::create(const EntropySource& entropy) {
  auto key = TRY(draw_invoke_key(entropy));
  return AppBuilder(std::move(key));
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::commands(CommandTable table) {
  commands_ = std::move(table);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::page_integration(std::function<std::shared_ptr<PageIntegration>(const AppHandle&)> make) {
  make_page_integration_ = std::move(make);
  return *this;
}

Result<AppHandle> AppBuilder::build(CompiledContext context, std::unique_ptr<Backend> backend) {
  // The pieces are moved out, so a builder serves for one build.
  auto app = std::make_shared<Application>(
      Application::Parts{std::move(context), std::move(backend), std::move(plugins_), std::move(commands_),
                         std::move(setup_), invoke_key_, std::move(make_page_integration_)});
  TRY(app->initialize());
  return app;
}

}  // namespace quorvin
