// The `deep-link` plugin: takes the launch URLs the system hands over,
// announces each batch as the launch-URL event "deep-link://new-url" (pages
// first, then native listeners) and keeps the latest batch.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/event_bus.h"
#include "launch/deep_link_settings.h"
#include "shell/plugin.h"

namespace quorvin {

inline constexpr const char* kLaunchUrlEvent = "deep-link://new-url";

class DeepLinkPlugin : public Plugin {
 public:
  DeepLinkPlugin();

  static constexpr std::string_view kName = "deep-link";
  std::string name() const override { return std::string(kName); }
  Result<void> initialize(const std::shared_ptr<Application>& app, const nlohmann::json& section) override;
  void on_event(const std::shared_ptr<Application>& app, const RunEvent& event) override;
  const CommandTable& commands() const override { return commands_; }

  // Main thread, after initialisation.
  const DeepLinkSettings& settings() const { return settings_; }

  // Any thread. The latest batch as URL texts; nothing before the first.
  std::optional<std::vector<std::string>> current() const;

  // Any thread. Registers a native listener of the shell's own launch-URL
  // announcements; it runs on the main thread after page listeners got the
  // batch. An event of the same name that a page emits never reaches it: a
  // page must not be able to steer the window as if the system had handed
  // over a URL. Returns its event id, or nothing when the application has
  // no event bus.
  std::optional<std::uint32_t> on_open_url(const std::shared_ptr<Application>& app, NativeListener listener);

 private:
  void handle_opened(const std::shared_ptr<Application>& app, const std::vector<std::string>& texts);

  DeepLinkSettings settings_;
  CommandTable commands_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
  // Guarded by mutex_; called outside it, in registration order.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<NativeListener>>> open_url_listeners_;
};

// Main thread.
std::unique_ptr<Plugin> make_deep_link_plugin();

// Any thread. The application's `deep-link` plugin, or null.
DeepLinkPlugin* deep_link_plugin(const Application& app);

}  // namespace quorvin
