// The key a document receives the shell's deliveries under. Each document
// draws its own when the bridge scripts are injected and sends it with
// every call; whatever the shell later sends for that call (event
// emissions, channel messages, the end of a channel) carries it back, and
// the bridge script runs a delivery only in the document whose key it is.
// The shell's deliveries reach whatever document the view shows at that
// moment, which may already be the next page (a link the user followed, a
// launch URL, history); the key is what keeps such a page from running
// what was meant for its predecessor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/page_call.h"

namespace quorvin {

// The request header (scheme calls) and the field (posted calls) that carry
// the calling document's delivery key. Only the bridge scripts set them;
// the hosted page never needs to.
inline constexpr const char* kDeliveryKeyHeader = "Quorvin-Delivery-Key";
inline constexpr const char* kDeliveryKeyField = "__quorvin_delivery_key__";

// The bridge object's member through which the shell's deliveries enter a
// document's bridge script.
inline constexpr const char* kDeliveriesMember = "__quorvin_deliveries__";

// Any thread. The delivery key a call carried, if it has the form the
// bridge script draws (1 to 64 letters, digits, "-" or "_"); anything else
// becomes the empty key, which no document holds, so nothing is ever
// delivered for such a call.
std::string delivery_key_or_none(std::string_view received);

// Any thread. The path from the page's global object to the member
// `function` of the document's delivery entry.
std::vector<std::string> delivery_path(std::string_view function);

// Any thread. The call that hands `json_arguments` (JSON texts) to the
// member `function` of the document's delivery entry, after the key
// `delivery_key`: `deliveries.f("<key>", ...)`, its arguments given to the
// page as data. A key not of the form above goes as the empty key. In a
// document without the bridge it does nothing.
PageCall delivery_call(std::string_view function, std::string_view delivery_key,
                       std::vector<std::string> json_arguments);

}  // namespace quorvin
