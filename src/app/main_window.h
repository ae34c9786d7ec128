// The application's one window: the hosted service's page, labelled `main`.
#pragma once

#include <memory>

#include "base/result.h"
#include "base/url/url.h"
#include "config/main_window_label.h"
#include "shell/application.h"

namespace quorvin {

// The settings the main window is created with, and no others.
WindowConfig main_window_config(const Url& service_url);

// Main thread. Creates, shows and registers the main window on the service's
// root page.
Result<std::shared_ptr<Window>> create_main_window(Application& app, const Url& service_url);

}  // namespace quorvin
