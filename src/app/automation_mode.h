// Whether this run is a WebDriver session. WebKitWebDriver starts the
// program with the environment variable WEBKIT_INSPECTOR_SERVER (the address
// it connects to) and with the arguments the client asked for; a client
// driving Quorvin asks for "--automation". Only an automation build is ever
// driven, and only when both are there; every other combination is refused
// with a line that says what to change.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace quorvin {

// The argument that asks for a driven run.
inline constexpr const char* kAutomationFlag = "--automation";
// The variable through which the driver names the address it connects to.
inline constexpr const char* kDriverAddressVariable = "WEBKIT_INSPECTOR_SERVER";
// The variable that makes the engine serve its remote inspector over HTTP
// to anyone on that address: as much control of the page as a driver has.
inline constexpr const char* kHttpInspectorVariable = "WEBKIT_INSPECTOR_HTTP_SERVER";

struct AutomationRequest {
  std::vector<std::string> arguments;  // argv[1..]
  bool driver_address_set = false;     // kDriverAddressVariable is in the environment
  bool http_inspector_set = false;     // kHttpInspectorVariable is in the environment
  bool automation_build = false;       // configured with QUORVIN_AUTOMATION=ON
};

// Any thread. True for a driven run, false for an ordinary one, or the line
// to print before ending at once.
Result<bool> decide_automation(const AutomationRequest& request);

// Any thread. The one line a driven run prints on standard error at start.
std::string automation_on_line(const std::string& profile_dir);

}  // namespace quorvin
