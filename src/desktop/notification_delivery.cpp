#include "desktop/notification_delivery.h"

#include <libnotify/notify.h>

#include <cstdio>
#include <mutex>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

std::once_flag g_identity_once;
std::string g_desktop_entry;  // written once under g_identity_once

// libnotify keeps process-wide state (its D-Bus proxy) without locking it,
// so deliveries take turns.
std::mutex g_delivery_mutex;

// Whether a failed delivery means that nothing on the session bus provides
// the notification service (no owner of its name and none to start), or no
// session bus could be reached at all; other failures, a service that
// refuses one notification, are that notification's alone.
bool service_missing(const GError* error) {
  // No bus to talk to; a slow service is not a missing one.
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_TIMED_OUT && error->code != G_IO_ERROR_CANCELLED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_NO_SERVER:
      return true;
    default:
      return false;
  }
}

// The page is never told that a notification went nowhere; without a
// service every one does, and the user learns why from one line per run.
void report_missing_service() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::fputs(
        "[notification] no notification service is running (D-Bus name org.freedesktop.Notifications; "
        "for example Debian package notification-daemon): notifications cannot be shown\n",
        stderr);
    std::fflush(stderr);
  });
}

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
  gobject_ptr<NotifyNotification> owned(
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
  NotifyNotification* posted = owned.get();
  // The desktop shows the name and icon that belong to this desktop entry.
  notify_notification_set_hint(posted, "desktop-entry", g_variant_new_string(g_desktop_entry.c_str()));
  if (notification.sound) {
    notify_notification_set_hint(posted, "sound-name", g_variant_new_string(notification.sound->c_str()));
  } else {
    notify_notification_set_hint(posted, "suppress-sound", g_variant_new_boolean(TRUE));
  }
  gerror_ptr error;
  notify_notification_show(posted, out_ptr(error));
  if (error && service_missing(error.get())) report_missing_service();
}

}  // namespace quorvin
