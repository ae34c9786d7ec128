/*
 * Sorts the start-up facts in the request into a driven run, an ordinary run or a refusal carrying
 * its message. Nothing here reads the environment or prints, so the caller gathers the facts first
 * and acts on the result.
 */
#include "app/automation_mode.h"

#include <algorithm>

namespace quorvin {

Result<bool> decide_automation(const AutomationRequest& request) {
  // Compares text, not pointers, and needs a whole argument to match: "--automation=1" does not
  // count.
  const bool flag = std::ranges::find(request.arguments, kAutomationFlag) != request.arguments.end();
  if (!request.automation_build) {
    // Ending at once keeps the engine from ever opening the address the
    // driver would connect to.
    if (flag || request.driver_address_set) {
      return fail(
          "Quorvin: this build cannot be driven by WebDriver: only a build configured with "
          "-DQUORVIN_AUTOMATION=ON can (docs/testing-your-service.md)");
    }
    // Looked at only in a non-automation build; an automation build with just this variable set
    // runs as ordinary.
    if (request.http_inspector_set) {
      return fail(
          "Quorvin: this build cannot be inspected remotely (WEBKIT_INSPECTOR_HTTP_SERVER is set): only a build "
          "configured with -DQUORVIN_AUTOMATION=ON can (docs/testing-your-service.md)");
    }
    return false;
  }
  // Handling both together first means each test below sees exactly one of the two present.
  if (flag && request.driver_address_set) return true;
  if (request.driver_address_set) {
    return fail(
        "Quorvin: started by a WebDriver server without --automation: add \"--automation\" to the browser "
        "arguments (webkitgtk:browserOptions args)");
  }
  if (flag) {
    return fail(
        "Quorvin: --automation is for a WebDriver server to pass: start a session through WebKitWebDriver "
        "instead of running Quorvin with it");
  }
  return false;
}

std::string automation_on_line(const std::string& profile_dir) {
  return "Quorvin: automation is on: a WebDriver session drives the main window; website data is in the scratch "
         "profile " +
         profile_dir;
}

}  // namespace quorvin
