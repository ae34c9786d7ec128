// Messages that pages post to the `ipc` message handler when the custom
// scheme is not available to them.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/invoke_request.h"

namespace quorvin {

// Main thread. Parses the JSON text of a posted call. The error text goes to
// the page's console as is. The bridge script's own messages take a quick
// reader (bridge/posted_message_shortcut.h); whatever it passes on, or
// cannot read, gets the general one below.
Result<InvokeRequest> parse_posted_message(std::string_view text);

// Main thread. The general reader alone, which every text can take and
// which writes every error: what parse_posted_message must give for every
// text, quick reader or not.
Result<InvokeRequest> parse_posted_message_in_full(std::string_view text);

}  // namespace quorvin
