/*
 * Turns requests on the custom scheme into calls for the dispatcher, and command answers back into
 * responses. Parsing runs in a fixed order: method, web view label, headers, invoke key, body,
 * then the command from the path. The first failed check ends the request, so later steps can rely
 * on the earlier ones. Each response built here carries the cross-origin headers, refusals
 * included, so that page script can read it.
 */
#include "bridge/ipc_scheme.h"

#include "base/ascii.h"
#include "base/outside_json.h"
#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/utf8.h"
#include "bridge/bridge_names.h"
#include "bridge/delivery_key.h"

namespace quorvin {
namespace {

using bridge_names::kShellName;

// Header values pages can send: tab and the printable ASCII range.
bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

bool is_token(std::string_view text) {
  // Refusing empty text is what makes "/json" and "text/" fail as media types.
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "type/subtype" in lower case, or nothing when the value is not a media type.
std::optional<std::string> media_type_essence(std::string_view value) {
  // Parameters are cut off first: "Application/JSON; charset=utf-8" gives "application/json".
  // Without a semicolon the whole value is used.
  std::string_view essence = trim(value.substr(0, value.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (!is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) return std::nullopt;
  return ascii_lowercase(essence);
}

// The name is lowered because the map's keys are in lower case. The pointer leads into the
// request's own map, so it must not be used once the headers have been moved out.
const std::string* find_header(const SchemeRequest& request, const char* name) {
  auto found = request.headers.find(ascii_lowercase(name));
  return found == request.headers.end() ? nullptr : &found->second;
}

// Whether an Origin header's text is a URL. A page's calls come in runs
// from one origin, so the last text that passed is kept and not parsed
// again: the answer depends on the text alone. Per thread, so that no call
// ever reads another thread's text.
bool origin_is_url(const std::string& origin) {
  thread_local std::string last_passed;
  // The text kept is empty until a first origin passes; without the emptiness test an empty Origin
  // would match it and skip the parse.
  if (!last_passed.empty() && origin == last_passed) return true;
  if (!Url::can_parse(origin)) return false;
  last_passed = origin;
  return true;
}

std::string missing(const char* header) { return std::string("missing ") + header + " header"; }

void add_cross_origin_headers(SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Browsers hide custom response headers from cross-origin script unless they are listed here,
  // and pages need this one to tell success from failure.
  response.headers.emplace_back("Access-Control-Expose-Headers", bridge_names::kResponseHeader);
}

// Reads one of the two callback-id headers; the error is the refusal's text.
Result<std::uint32_t> read_id(const SchemeRequest& request, const char* header, const char* what) {
  const std::string* value = find_header(request, header);
  if (!value) return fail(missing(header));
  if (!is_visible_ascii(*value)) return fail(std::string(kShellName) + " " + what + " header value must be a string");
  auto id = parse_u32(*value);
  if (!id) return fail(std::string(kShellName) + " " + what + " header value must be a numeric string");
  return id;
}

}  // namespace

std::string request_body_too_large_text() {
  // The shift by 20 turns bytes into whole MiB, rounding down: 67108864 would read as 64.
  return "request body larger than " + std::to_string(kMaxSchemeRequestBody >> 20) + " MiB";
}

Result<std::uint32_t> parse_u32(std::string_view text) {
  const auto refused = [] { return fail("not an unsigned 32-bit decimal number"); };
  // One plus sign at most is dropped: "+7" is 7, while "+" and "++7" are refused. Leading zeros
  // are accepted.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return refused();
  std::uint64_t result = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return refused();
    result = result * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit total can't overflow however long the text is. For
    // "4294967296" the total before the last digit is 429496729, and adding the 6 takes it one
    // past the limit.
    if (result > 0xFFFFFFFFull) return refused();
  }
  return static_cast<std::uint32_t>(result);
}

SchemeResponse ipc_dropped_call_response() {
  SchemeResponse response;
  response.status = 403;
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cross_origin_headers(response);
  return response;
}

SchemeResponse ipc_text_response(int status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body.assign(text.begin(), text.end());
  add_cross_origin_headers(response);
  return response;
}

std::variant<InvokeRequest, SchemeResponse, DroppedCall> parse_ipc_request(SchemeRequest request,
                                                                           const InvokeKeyCheck& admit_key) {
  // Answered before the other checks because a browser's preflight only names the custom headers
  // and doesn't carry their values.
  if (request.method == "OPTIONS") {
    SchemeResponse preflight;
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cross_origin_headers(preflight);
    return preflight;
  }
  if (request.method != "POST") return ipc_text_response(405, "only POST and OPTIONS are allowed");
  if (request.webview_label.empty()) return ipc_text_response(500, "failed to acquire webview reference");

  auto refuse = [](std::string text) { return ipc_text_response(500, text); };
  InvokeRequest call;
  call.webview_label = request.webview_label;

  // A request without a Content-Type is taken as raw bytes. A well-formed but unsupported type is
  // refused only further down, after the key check and the body read.
  std::string content_type = "application/octet-stream";
  if (const std::string* value = find_header(request, "Content-Type")) {
    auto essence = media_type_essence(*value);
    if (!essence) return refuse("unknown content type");
    content_type = *essence;
  }

  const std::string* key = find_header(request, bridge_names::kInvokeKeyHeader);
  if (!key) return refuse(missing(bridge_names::kInvokeKeyHeader));
  if (!is_visible_ascii(*key)) return refuse(std::string(kShellName) + " invoke key header value must be a string");
  call.invoke_key = *key;

  const std::string* origin = find_header(request, "Origin");
  if (!origin) return refuse("missing Origin header");
  if (!is_visible_ascii(*origin)) return refuse("Origin header value must be a string");
  if (!origin_is_url(*origin)) return refuse("Origin header is not a valid URL");
  call.origin = *origin;

  auto callback = read_id(request, bridge_names::kCallbackHeader, "callback");
  if (!callback) return refuse(callback.error());
  call.callback = *callback;
  auto error = read_id(request, bridge_names::kErrorHeader, "error");
  if (!error) return refuse(error.error());
  call.error = *error;
  // Malformed headers have already been refused with a text by now, so only a well-formed call can
  // be dropped for its key. With an empty `admit_key` the test is skipped.
  if (admit_key && !admit_key(call.invoke_key)) return DroppedCall{};
  // Optional, unlike the headers above: without it the call goes on with an empty delivery key.
  if (const std::string* delivery_key = find_header(request, kDeliveryKeyHeader)) {
    call.delivery_key = delivery_key_or_none(*delivery_key);
  }
  // Every header has been read; the call takes them over.
  call.headers = std::move(request.headers);
  if (request.read_body) {
    // The reader is moved to a local first, since it is handed the very request that held it and
    // must outlive any change to that member. The request's headers have already been moved away
    // when it runs.
    auto read_body = std::move(request.read_body);
    read_body(request);
  }
  // Must come after the read, which is the last step before this that can change the flag.
  if (request.body_too_large) return refuse(request_body_too_large_text());

  if (content_type == "application/octet-stream") {
    call.body = std::move(request.body);
  } else if (content_type == "application/json") {
    if (request.body.empty()) {
      // An empty JSON body counts as an object without arguments, where parsing the empty text
      // would fail.
      call.body = nlohmann::json::object();
    } else {
      auto body =
          parse_outside_json(std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
      if (!body) return refuse(body.error());
      call.body = std::move(body).value();
    }
  } else {
    return refuse("content type " + content_type + " is not implemented");
  }

  std::string_view path = request.path;
  // Only one slash goes, and before decoding: "/a%20b" gives "a b", while "//a" keeps a slash, as
  // does "/%2Fa".
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Bytes that are not UTF-8 become U+FFFD rather than refusing the call.
  call.cmd = repair_utf8(percent_decode(path));
  return call;
}

// The status stays the same for a failed command; "ok" or "error" in the response header tells the
// page which it was. Raw bytes are moved, while JSON text is copied into the byte body. A
// failure's body is JSON too, so the page decodes it as it would a JSON success.
SchemeResponse ipc_response(InvokeResponse answer) {
  SchemeResponse response;
  switch (answer.kind) {
    case InvokeResponse::Kind::JsonSuccess:
      response.headers.emplace_back("Content-Type", "application/json");
      response.headers.emplace_back(bridge_names::kResponseHeader, "ok");
      response.body.assign(answer.json_text.begin(), answer.json_text.end());
      break;
    case InvokeResponse::Kind::RawSuccess:
      response.headers.emplace_back("Content-Type", "application/octet-stream");
      response.headers.emplace_back(bridge_names::kResponseHeader, "ok");
      response.body = std::move(answer.bytes);
      break;
    case InvokeResponse::Kind::Failure:
      response.headers.emplace_back("Content-Type", "application/json");
      response.headers.emplace_back(bridge_names::kResponseHeader, "error");
      response.body.assign(answer.json_text.begin(), answer.json_text.end());
      break;
  }
  add_cross_origin_headers(response);
  return response;
}

}  // namespace quorvin
