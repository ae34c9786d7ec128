// The `ipc` custom scheme: turning a request into a call, and an answer into
// a response, with every status, header and text pages rely on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "base/result.h"
#include "bridge/invoke_request.h"
#include "shell/invocation.h"
#include "shell/page_integration.h"

namespace quorvin {

inline constexpr const char* kIpcScheme = "ipc";

// Decides whether a call's invoke key is this run's; a refused call is
// dropped without an answer. Main thread.
using InvokeKeyCheck = std::function<bool(const std::string& key)>;

// The request was dropped for its invoke key: the call gets no answer, and
// its request is finished at once with ipc_dropped_call_response().
struct DroppedCall {};

// Main thread. Either the call the request carries, or the response that
// ends it at once (a preflight, a wrong method, a malformed request), or
// nothing at all when `admit_key` refuses the key. The key is checked after
// the headers and before the body is read (request.read_body) or looked at,
// so a caller without the key costs no work on what it sent. The body is
// moved out of `request`.
std::variant<InvokeRequest, SchemeResponse, DroppedCall> parse_ipc_request(SchemeRequest request,
                                                                           const InvokeKeyCheck& admit_key = {});

// Any thread. The response for a command's answer: always status 200. The
// answer's body moves into the response.
SchemeResponse ipc_response(InvokeResponse answer);

// Any thread. What finishes the request of a call dropped for its invoke
// key: status 403, an empty body and no response-status header, which the
// bridge script takes as "never answered" (no callback runs). The
// cross-origin headers let the page see it as a response rather than a
// failed request, which the bridge script would send again by posting.
SchemeResponse ipc_dropped_call_response();

// Any thread. A text/plain response with the cross-origin headers.
SchemeResponse ipc_text_response(int status, std::string_view text);

// Any thread. The refusal of a request whose body passed the limit.
std::string request_body_too_large_text();

// Any thread. The value of an unsigned 32-bit decimal with an optional "+";
// an error for anything else (empty, other characters, too large).
Result<std::uint32_t> parse_u32(std::string_view text);

// Any thread. The same check for callers that need only yes or no and the
// value.
inline bool parse_u32(std::string_view text, std::uint32_t& value) {
  auto parsed = parse_u32(text);
  if (parsed) value = *parsed;
  return parsed.ok();
}

}  // namespace quorvin
