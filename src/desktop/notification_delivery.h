// Posting notifications to the desktop's notification service (libnotify,
// org.freedesktop.Notifications on the session bus).
#pragma once

#include <optional>
#include <string>

namespace quorvin {

struct DesktopNotification {
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // a sound-theme name; silent when absent
};

// Any thread, once per process in effect: the first call registers the
// application under `app_name` with the desktop's `desktop_entry` (the
// bundle identifier); later calls do nothing. Safe when two threads race.
// Returns whether this call was the one that set it.
bool set_notification_identity(const std::string& app_name, const std::string& desktop_entry);

// Any thread; blocks while the service takes the notification. Failures are
// swallowed: nobody is told when the desktop refuses a notification. When
// no notification service is there at all, the first such failure of the
// run writes one line on standard error.
void deliver_notification(const DesktopNotification& notification);

}  // namespace quorvin
