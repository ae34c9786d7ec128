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

struct GtkBackendOptions {
  std::string application_id;                 // the bundle identifier
  std::vector<std::string> launch_arguments;  // argv[1..]; only URL-shaped ones are kept
  Image default_icon;
  // A certificate (PEM) that the web views accept for `trusted_hosts`; only
  // the demo build sets it.
  std::optional<std::string> trusted_certificate_pem;
  std::vector<std::string> trusted_hosts;
};

// Main thread. Creating it does not touch the display yet; run() does.
std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options);

}  // namespace quorvin
