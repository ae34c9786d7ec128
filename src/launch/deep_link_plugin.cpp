#include "launch/deep_link_plugin.h"

namespace quorvin {

Result<void> DeepLinkPlugin::initialize(const std::shared_ptr<Application>&, const nlohmann::json& section) {
  auto settings = decode_deep_link_settings(section);
  if (!settings) return std::move(settings).take_error();
  settings_ = std::move(settings).value();
  return success();
}

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace quorvin
