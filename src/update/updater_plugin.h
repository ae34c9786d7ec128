// The `updater` plugin: holds the decoded updater settings for the process.
#pragma once

#include <memory>

#include "config/updater_settings.h"
#include "shell/plugin.h"

namespace quorvin {

class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) override;

  // Any thread, after initialisation (never changed afterwards).
  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

// Main thread.
std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace quorvin
