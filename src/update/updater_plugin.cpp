#include "update/updater_plugin.h"

namespace quorvin {

Result<void> UpdaterPlugin::initialize(const std::shared_ptr<Application>&, const nlohmann::json& section) {
  auto settings = decode_updater_settings(section);
  if (!settings) return std::move(settings).take_error();
  settings_ = std::move(settings).value();
  return success();
}

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quorvin
