// Delivery to a session bus that offers no notification service: every
// delivery is tried and fails quietly, and the user is told why in one line
// per run, not one per notification.
#include "desktop/notification_delivery.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace quorvin {
namespace {

TEST(NotificationDelivery, AMissingServiceIsReportedOncePerRun) {
  // A private bus with no services to start: nobody owns the
  // notification service's name.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  set_notification_identity("Quorvin", "com.oskvargroup.quorvin");

  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) deliver_notification({"Title", "Body", std::nullopt});
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "[notification] no notification service is running (D-Bus name org.freedesktop.Notifications; for "
            "example Debian package notification-daemon): notifications cannot be shown\n");

  // Not g_test_dbus_down: libnotify keeps its connection for the process's
  // life, and down would wait for it to go.
  g_test_dbus_stop(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace quorvin
