// The desktop backend: a GtkApplication (single instance over D-Bus, the
// bundle identifier as its id) whose windows hold WebKitGTK web views.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/image.h"
#include "shell/backend.h"

namespace quorvin {

// A run that a WebDriver server drives (automation builds only).
struct AutomationRun {
  std::string profile_dir;  // the scratch directory for website data
  std::string version;      // the application's version, told to the driver
};

struct GtkBackendOptions {
  std::string application_id;                 // the bundle identifier
  std::vector<std::string> launch_arguments;  // argv[1..]; only URL-shaped ones are kept
  Image default_icon;
  // A certificate (PEM) that the web views accept for `trusted_hosts`; only
  // the demo build sets it.
  std::optional<std::string> trusted_certificate_pem;
  std::vector<std::string> trusted_hosts;
  // Set only in an automation build started by a WebDriver server: the
  // driver may drive the main window, and website data lives in this
  // scratch directory instead of the user's.
  std::optional<AutomationRun> automation;
};

// Main thread. Creating it does not touch the display yet; run() does.
std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options);

}  // namespace quorvin
