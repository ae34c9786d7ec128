#include "desktop/notification_plugin.h"

namespace quorvin {
namespace {

class NotificationPlugin : public Plugin {
 public:
  std::string name() const override { return "notification"; }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace quorvin
