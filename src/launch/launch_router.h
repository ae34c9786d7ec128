// The launch-URL router: carries the query of each launch URL to the
// service's sign-in callback page in the main window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.h"

namespace quorvin {

// Any thread. The launch-URL event's payload read back as URL texts: a JSON
// array of strings that each parse as a URL, with nothing after it. Nothing
// when any of that fails, so the whole event is ignored.
std::optional<std::vector<std::string>> read_launch_urls(std::string_view payload_json);

// Any thread. The sign-in callback address for `launch_url`: the service
// base address + "/auth/callback?" + the launch URL's query exactly as the
// URL parser serialised it, parsed again. Nothing when the launch URL has
// no query or the address does not parse.
std::optional<std::string> sign_in_callback_address(std::string_view service_base, std::string_view launch_url);

// Main thread. Navigates the main window once per launch URL with a query,
// in order; every failure is silent.
void route_launch_urls(Application& app, std::string_view payload_json);

// Main thread, from the setup step. Registers the router as the native
// listener of the launch-URL event; it holds its own application handle.
void register_launch_router(const AppHandle& app);

}  // namespace quorvin
