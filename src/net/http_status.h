// Standard reason phrases of HTTP status codes, for messages that name a
// status in words ("404 Not Found").
#pragma once

#include <string>

namespace quorvin {

// Any thread. The code, a space and its standard reason phrase, or
// "<unknown status code>" in place of the phrase for a code without one.
std::string describe_http_status(long status);

}  // namespace quorvin
