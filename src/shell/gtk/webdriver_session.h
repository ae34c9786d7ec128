// Letting a WebDriver server (WebKitWebDriver) drive the application's web
// context. Only an automation build (CMake option QUORVIN_AUTOMATION)
// compiles the definition; every other build has no code that lets the
// engine be driven.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quorvin {

// What the driver is told about the program it drives, and where its
// session's browsing context comes from.
struct WebDriverSessionOptions {
  std::string browser_name;     // the "browserName" the driver reports and matches
  std::string browser_version;  // its "browserVersion"
  // The web view the session drives: the main window's, or null when it is
  // gone. Asked once per session.
  std::function<WebKitWebView*()> main_web_view;
};

// Main thread, once, before any web view of `context` is created. Allows
// automation on `context` and answers each automation session the driver
// starts. Web views of `context` created afterwards must be created as
// controlled by automation (the engine refuses to drive any other).
void let_webdriver_drive(WebKitWebContext* context, WebDriverSessionOptions options);

}  // namespace quorvin
