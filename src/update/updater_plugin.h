// The `updater` plugin: holds the decoded updater settings for the process
// and offers the page the updater's commands (`check`, `download`,
// `install`, `download_and_install`). The compiled-in permissions grant
// those commands to no page.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/plugin.h"
#include "update/install/package_installation.h"
#include "update/updater_settings.h"

namespace quorvin {

// What the page commands take from the process; tests replace parts.
struct UpdaterPluginOptions {
  // The running executable's path (default: the operating system's answer);
  // the install root is derived from it.
  std::function<Result<std::filesystem::path>()> executable_path;
  InstallOptions install;
};

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterPluginOptions options = {});

  static constexpr std::string_view kName = "updater";
  std::string name() const override { return std::string(kName); }
  Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) override;
  const CommandTable& commands() const override { return commands_; }

  // Any thread, after initialisation (never changed afterwards).
  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  UpdaterPluginOptions options_;
  CommandTable commands_;
};

// Main thread.
std::unique_ptr<Plugin> make_updater_plugin(UpdaterPluginOptions options = {});

}  // namespace quorvin
