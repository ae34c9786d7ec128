// Messages that pages post to the `ipc` message handler when the custom
// scheme is not available to them.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/invoke_request.h"

namespace quorvin {

// Main thread. Parses the JSON text of a posted call. The error text goes to
// the page's console as is.
Result<InvokeRequest> parse_posted_message(std::string_view text);

}  // namespace quorvin
