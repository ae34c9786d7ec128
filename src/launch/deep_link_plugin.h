// The `deep-link` plugin: takes the launch URLs the system hands over.
#pragma once

#include <memory>

#include "config/deep_link_settings.h"
#include "shell/plugin.h"

namespace quorvin {

class DeepLinkPlugin : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }
  Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) override;

  // Main thread, after initialisation.
  const DeepLinkSettings& settings() const { return settings_; }

 private:
  DeepLinkSettings settings_;
};

// Main thread.
std::unique_ptr<Plugin> make_deep_link_plugin();

}  // namespace quorvin
