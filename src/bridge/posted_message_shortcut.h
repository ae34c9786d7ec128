// A quick reader for the one shape of posted message that the bridge script
// itself writes, so that the common call does not pay for a general JSON
// reader building a value for the whole envelope. It only ever accepts: any
// text it is not sure of, it leaves to the general reader, which also
// writes every error a page sees.
#pragma once

#include <optional>
#include <string_view>

#include "bridge/invoke_request.h"

namespace quorvin {

// Any thread. The call in `text` when the text is a JSON object of the
// bridge script's own shape: the fields `cmd`, `callback`, `error`,
// `payload` and the invoke key, optionally `options` holding only
// `customProtocolIpcBlocked` and the delivery key; each at most once, in
// any order; every string without escapes and in ASCII; ids written as
// plain decimals. The call is then the one parse_posted_message_in_full
// gives for the same text (the posted-message tests and fuzz target hold
// it to that). Anything else, well-formed or not, gives nullopt.
std::optional<InvokeRequest> read_posted_message_shortcut(std::string_view text);

}  // namespace quorvin
