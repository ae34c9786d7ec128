// The `ipc` custom scheme: turning a request into a call, and an answer into
// a response, with every status, header and text pages rely on.
#pragma once

#include <variant>

#include "bridge/invoke_request.h"
#include "shell/invocation.h"
#include "shell/page_integration.h"

namespace quorvin {

inline constexpr const char* kIpcScheme = "ipc";

// Main thread. Either the call the request carries, or the response that
// ends it at once (a preflight, a wrong method, a malformed request).
std::variant<InvokeRequest, SchemeResponse> parse_ipc_request(const SchemeRequest& request);

// Any thread. The response for a command's answer: always status 200.
SchemeResponse ipc_response(const InvokeResponse& answer);

// Any thread. A text/plain response with the cross-origin headers.
SchemeResponse ipc_text_response(int status, std::string_view text);

// Any thread. True for an unsigned 32-bit decimal with an optional "+".
bool parse_u32(std::string_view text, std::uint32_t& value);

}  // namespace quorvin
