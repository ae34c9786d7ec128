#include "desktop/notification_delivery.h"

#include <libnotify/notify.h>

#include <mutex>

namespace quorvin {
namespace {

std::once_flag g_identity_once;
std::string g_desktop_entry;  // written once under g_identity_once

// libnotify keeps process-wide state (its D-Bus proxy) without locking it,
// so deliveries take turns.
std::mutex g_delivery_mutex;

}  // namespace

bool set_notification_identity(const std::string& app_name, const std::string& desktop_entry) {
  bool set_now = false;
  std::call_once(g_identity_once, [&] {
    std::lock_guard lock(g_delivery_mutex);
    notify_init(app_name.c_str());
    g_desktop_entry = desktop_entry;
    set_now = true;
  });
  return set_now;
}

void deliver_notification(const DesktopNotification& notification) {
  std::lock_guard lock(g_delivery_mutex);
  if (!notify_is_initted()) return;
  NotifyNotification* posted =
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  // The desktop shows the name and icon that belong to this desktop entry.
  notify_notification_set_hint(posted, "desktop-entry", g_variant_new_string(g_desktop_entry.c_str()));
  if (notification.sound) {
    notify_notification_set_hint(posted, "sound-name", g_variant_new_string(notification.sound->c_str()));
  } else {
    notify_notification_set_hint(posted, "suppress-sound", g_variant_new_boolean(TRUE));
  }
  GError* error = nullptr;
  notify_notification_show(posted, &error);
  if (error) g_error_free(error);
  g_object_unref(posted);
}

}  // namespace quorvin
