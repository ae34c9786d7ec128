#include "desktop/notification_plugin.h"

#include <span>

#include "bridge/command_args.h"
#include "desktop/notification_delivery.h"
#include "desktop/notification_options.h"
#include "shell/application.h"
#include "shell/async_runtime.h"

namespace quorvin {
namespace desktop_scripts {
std::span<const unsigned char> notification_js();
}  // namespace desktop_scripts

namespace {

struct NotifyArgs {
  NotificationOptions options;
};

// The state is always "granted" here: the desktop has no per-application
// notification permission to ask for.
class NotificationPlugin : public Plugin {
 public:
  NotificationPlugin() {
    commands_.emplace(
        "notify",
        with_args({required("options", &NotifyArgs::options, parsed_with(decode_notification_options))}, notify));
    commands_.emplace("request_permission", [](const Invocation& call) { call.resolve("granted"); });
    commands_.emplace("is_permission_granted", [](const Invocation& call) { call.resolve(true); });
  }

  std::string name() const override { return "notification"; }

  std::optional<std::string> page_script() const override {
    auto bytes = desktop_scripts::notification_js();
    return std::string(bytes.begin(), bytes.end());
  }

  // Commands outside this table (the rest of the notification catalogue)
  // are answered "Command {name} not found" by the dispatcher.
  const CommandTable& commands() const override { return commands_; }

 private:
  static void notify(const Invocation& call, const NotifyArgs& args) {
    const NotificationOptions& options = args.options;
    const AppConfig& config = call.app->context().config;
    DesktopNotification notification;
    notification.title = options.title.value_or(config.product_name);
    notification.body = options.body.value_or("");
    notification.sound = options.sound;
    // The icon has no visible effect on this desktop (the desktop entry
    // supplies it), so it is accepted and dropped.

    (void)set_notification_identity(config.product_name, config.identifier);
    spawn_detached([notification = std::move(notification)] { deliver_notification(notification); });
    call.resolve(nullptr);
  }

  CommandTable commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace quorvin
