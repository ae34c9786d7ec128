// Text helpers for the demo pages: escaping, template filling, the session
// cookie and the user name kept in it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin::demo {

// Name of the cookie that holds the signed-in user.
inline constexpr std::string_view kSessionCookie = "demo_session";

// Escapes text for HTML element content and quoted attribute values. Any thread.
std::string html_escape(std::string_view text);

// Replaces every "{{key}}" in page with the value given for key; the values
// are inserted as they are, so callers escape them first. Unknown keys stay.
// Any thread.
std::string fill_template(std::string page, const std::map<std::string, std::string>& values);

// Reads one cookie's value from a Cookie request header. Any thread.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// The user name shown for a sign-in code: letters, digits, '.', '_' and '-'
// only, at most 64 characters; empty when nothing is left. The same rule
// cleans names read back from the cookie, which the browser may have altered.
// Any thread.
std::string user_name_from(std::string_view text);

}  // namespace quorvin::demo
