/*
 * Checks the path of a page's request into a command call and of the answer back out. Parsing ends
 * in one of three ways: a finished response that refuses the request or answers a preflight, a
 * call ready to run, or a dropped call when the key check says no. Most tests start from one
 * request known to parse and change a single thing, so a different outcome can only come from that
 * change. The order of the checks is itself tested: header faults come before the key check, and
 * the key check before the body is read or parsed.
 */
#include "bridge/ipc_scheme.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

// The baseline must parse on its own, since the refusal tests blame their one change for any
// refusal. It carries no delivery key and sets no read_body, so the tests that need either add it
// themselves.
SchemeRequest good_request() {
  SchemeRequest request;
  request.webview_label = "main";
  request.method = "POST";
  request.path = "/set_unread_badge";
  // The tests below erase or overwrite these entries by the same lower-case names. A header
  // renamed here has to be renamed there too, or an erase removes nothing and the call stays good.
  request.headers = {{"content-type", "application/json"},
                     {"quorvin-invoke-key", "abcdefghij0123456789"},
                     {"origin", "https://localhost:8443"},
                     {"quorvin-callback", "1"},
                     {"quorvin-error", "2"}};
  std::string body = R"({"hasUnread":true})";
  request.body.assign(body.begin(), body.end());
  return request;
}

// Names are compared exactly, case included, and the first match wins. The "<absent>" value lets a
// test tell a header that was never set from one set to an empty string.
std::string header(const SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

std::string body_text(const SchemeResponse& response) { return {response.body.begin(), response.body.end()}; }

// Covers both forms of parse_u32: one returns the value or an error text, the other returns a bool
// and writes through its argument. One leading plus and leading zeros are accepted; spaces, a
// minus sign, a second plus and a hex prefix are not.
TEST(IpcScheme, ParsesUnsigned32BitDecimalsOnly) {
  // An empty value means the text must be refused. 4294967295 is the largest 32-bit number, so
  // 4294967296 is the first to fail; the twenty nines do not fit in 64 bits either.
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0", 0u},
      {"+7", 7u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", {}},
      {"", {}},
      {"+", {}},
      {"-1", {}},
      {"1 ", {}},
      {" 1", {}},
      {"0x10", {}},
      {"++1", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parsed = parse_u32(c.text);
    ASSERT_EQ(parsed.ok(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*parsed, *c.value);
    } else {
      EXPECT_EQ(parsed.error(), "not an unsigned 32-bit decimal number");
    }
    // A refused text must leave the output untouched. No case parses to 12345, so for "4294967296"
    // finding 12345 afterwards shows that nothing was written.
    std::uint32_t out = 12345;
    EXPECT_EQ(parse_u32(c.text, out), c.value.has_value());
    EXPECT_EQ(out, c.value.value_or(12345));
  }
}

TEST(IpcScheme, PreflightAndWrongMethods) {
  auto request = good_request();
  request.method = "OPTIONS";
  // std::get throws if parsing gave another alternative, which fails the test, so no separate
  // check of the kind is needed here.
  auto preflight = std::get<SchemeResponse>(parse_ipc_request(request));
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "*");
  // A cross-origin script can read a response header of this kind only if it is listed here; the
  // answer's ok or error mark travels in it.
  EXPECT_EQ(header(preflight, "Access-Control-Expose-Headers"), "Quorvin-Response");
  EXPECT_TRUE(preflight.body.empty());

  for (const char* method : {"GET", "PUT", "DELETE"}) {
    request.method = method;
    auto refused = std::get<SchemeResponse>(parse_ipc_request(request));
    EXPECT_EQ(refused.status, 405) << method;
    EXPECT_EQ(header(refused, "Content-Type"), "text/plain");
    EXPECT_EQ(body_text(refused), "only POST and OPTIONS are allowed");
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "*");
  }
}

// One row of the refusal table: `change` breaks a good request, and `text` is the whole expected
// body, not a part of it. `name` only labels a failure.
struct Fault {
  const char* name;
  std::function<void(SchemeRequest&)> change;
  const char* text;
};

// For each numeric id the texts separate three states. An erased callback is "missing", "1\n" is
// not a string of visible characters, and "4294967296", "-1" and the empty string are strings but
// not numbers. An empty header therefore does not count as a missing one.
TEST(IpcScheme, RefusesMalformedCallsInOrderWithTheirTexts) {
  const Fault faults[] = {
      {"web view gone", [](SchemeRequest& r) { r.webview_label.clear(); }, "failed to acquire webview reference"},
      {"not a media type", [](SchemeRequest& r) { r.headers["content-type"] = "json"; }, "unknown content type"},
      {"unsupported type", [](SchemeRequest& r) { r.headers["content-type"] = "text/plain"; },
       "content type text/plain is not implemented"},
      {"no invoke key", [](SchemeRequest& r) { r.headers.erase("quorvin-invoke-key"); },
       "missing Quorvin-Invoke-Key header"},
      {"invoke key not visible ASCII", [](SchemeRequest& r) { r.headers["quorvin-invoke-key"] = "k\xC3\xA9y"; },
       "Quorvin invoke key header value must be a string"},
      {"no origin", [](SchemeRequest& r) { r.headers.erase("origin"); }, "missing Origin header"},
      {"origin not visible ASCII", [](SchemeRequest& r) { r.headers["origin"] = "https://\x01x"; },
       "Origin header value must be a string"},
      {"origin not a URL", [](SchemeRequest& r) { r.headers["origin"] = "null"; }, "Origin header is not a valid URL"},
      {"no callback", [](SchemeRequest& r) { r.headers.erase("quorvin-callback"); }, "missing Quorvin-Callback header"},
      {"callback not visible", [](SchemeRequest& r) { r.headers["quorvin-callback"] = "1\n"; },
       "Quorvin callback header value must be a string"},
      {"callback overflows", [](SchemeRequest& r) { r.headers["quorvin-callback"] = "4294967296"; },
       "Quorvin callback header value must be a numeric string"},
      {"callback negative", [](SchemeRequest& r) { r.headers["quorvin-callback"] = "-1"; },
       "Quorvin callback header value must be a numeric string"},
      {"callback empty", [](SchemeRequest& r) { r.headers["quorvin-callback"] = ""; },
       "Quorvin callback header value must be a numeric string"},
      {"no error id", [](SchemeRequest& r) { r.headers.erase("quorvin-error"); }, "missing Quorvin-Error header"},
      {"error id not numeric", [](SchemeRequest& r) { r.headers["quorvin-error"] = "0x10"; },
       "Quorvin error header value must be a numeric string"},
      // The first fault wins: a bad content type is reported before a missing key.
      {"two faults",
       [](SchemeRequest& r) {
         r.headers["content-type"] = "??";
         r.headers.erase("quorvin-invoke-key");
       },
       "unknown content type"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A good call first, so that nothing kept from it lets a fault through.
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parse_ipc_request(good_request())));
    auto request = good_request();
    fault.change(request);
    auto parsed = parse_ipc_request(request);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(parsed));
    const auto& response = std::get<SchemeResponse>(parsed);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    // Only the answer of a command that ran carries this header, so its absence marks a refusal
    // made before any command was reached.
    EXPECT_EQ(header(response, "Quorvin-Response"), "<absent>");
    EXPECT_EQ(body_text(response), fault.text);
  }
}

TEST(IpcScheme, BadJsonGivesTheParserText) {
  auto request = good_request();
  // An object key must start with a quote, so the parser stops at the x. Only "parse error" is
  // looked for, because the rest of the text is the JSON library's own wording.
  request.body = {'{', 'x'};
  auto response = std::get<SchemeResponse>(parse_ipc_request(request));
  EXPECT_EQ(response.status, 500);
  EXPECT_NE(body_text(response).find("parse error"), std::string::npos) << body_text(response);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(IpcScheme, HostileJsonBodiesGetTheirTextsAnd500) {
  // Each body fails for its own reason. 1e400 and -1e309 lie outside the range of a double, whose
  // limit is about 1.8e308. A run of "[" hits the depth limit, while a run of "{" already fails at
  // its second character, where a key is due. The bytes C0 AF are an overlong form of "/", which
  // UTF-8 forbids, and the last body is 4 MiB of string that never closes.
  const std::pair<std::string, std::string> cases[] = {
      {"1e400", "number overflow parsing '1e400'"},
      {R"({"hasUnread":-1e309})", "number overflow parsing '-1e309'"},
      {std::string(100000, '[') + std::string(100000, ']'), "JSON nested deeper than 512 levels"},
      {std::string(100000, '{'), "syntax error while parsing object key"},
      {R"({"a":)" + std::string(100000, '['), "JSON nested deeper than 512 levels"},
      {"\"\xc0\xaf\"", "ill-formed UTF-8 byte"},
      {"\"" + std::string(4 << 20, 'a'), "missing closing quote"},
  };
  for (const auto& [body, expected] : cases) {
    // Cut to 30 characters so that a failure does not print megabytes of body.
    SCOPED_TRACE(body.substr(0, 30));
    auto request = good_request();
    request.body = bytes_of(body);
    auto parsed = parse_ipc_request(request);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(parsed));
    const auto& response = std::get<SchemeResponse>(parsed);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    EXPECT_NE(body_text(response).find(expected), std::string::npos) << body_text(response);
  }
}

TEST(IpcScheme, AWrongKeyIsDroppedBeforeTheBodyIsRead) {
  // Bodies that would each fail with a text of their own: with a refused key
  // none of them is looked at, and the call simply ends.
  for (const std::string& body : std::vector<std::string>{"1e400", "{", std::string(100000, '[')}) {
    auto request = good_request();
    request.body = bytes_of(body);
    std::vector<std::string> asked;
    auto parsed = parse_ipc_request(request, [&asked](const std::string& key) {
      asked.push_back(key);
      return false;
    });
    EXPECT_TRUE(std::holds_alternative<DroppedCall>(parsed)) << body.substr(0, 10);
    // A single entry shows that the check ran once for the call and was given the header's value
    // unchanged.
    EXPECT_EQ(asked, std::vector<std::string>{"abcdefghij0123456789"});
  }
  auto request = good_request();
  auto admitted = parse_ipc_request(request, [](const std::string&) { return true; });
  EXPECT_TRUE(std::holds_alternative<InvokeRequest>(admitted));
  // Header faults still come first, with their texts.
  request.headers.erase("origin");
  // The check would refuse this key as well, so getting the Origin text instead of a dropped call
  // proves that the headers are judged first.
  auto refused = parse_ipc_request(request, [](const std::string&) { return false; });
  ASSERT_TRUE(std::holds_alternative<SchemeResponse>(refused));
  EXPECT_EQ(body_text(std::get<SchemeResponse>(refused)), "missing Origin header");
}

// The body is read from the engine only once the key has passed: a request
// with a wrong key costs no reading and no copy of what it carries, and is
// finished with the refusal that the bridge script leaves unanswered.
TEST(IpcScheme, TheBodyIsReadOnlyAfterTheKeyHasPassed) {
  for (const bool admitted : {false, true}) {
    auto request = good_request();
    // With the stored body empty, the JSON found below can only have come from read_body.
    request.body.clear();
    int reads = 0;
    // The reader fills the request it is handed instead of capturing the local one, which is moved
    // into the parse below.
    request.read_body = [&reads](SchemeRequest& into) {
      ++reads;
      const std::string body = R"({"hasUnread":false})";
      into.body.assign(body.begin(), body.end());
    };
    auto parsed = parse_ipc_request(std::move(request), [admitted](const std::string&) { return admitted; });
    EXPECT_EQ(reads, admitted ? 1 : 0) << admitted;
    if (admitted) {
      ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed));
      // The baseline body says true and the reader's says false, so the value shows which of them
      // was parsed.
      EXPECT_EQ(std::get<nlohmann::json>(std::get<InvokeRequest>(parsed).body), (nlohmann::json{{"hasUnread", false}}));
    } else {
      EXPECT_TRUE(std::holds_alternative<DroppedCall>(parsed));
    }
  }
  const auto refusal = ipc_dropped_call_response();
  EXPECT_EQ(refusal.status, 403);
  EXPECT_TRUE(refusal.body.empty());
  EXPECT_EQ(header(refusal, "Quorvin-Response"), "<absent>");
  EXPECT_EQ(header(refusal, "Access-Control-Allow-Origin"), "*");
}

// A malformed delivery key does not refuse the call; it is replaced by the empty string.
TEST(IpcScheme, TheDeliveryKeyHeaderIsKeptOnlyInItsForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f"},
      {"x'); alert(1); ('", ""},
      {"", ""},
  };
  for (const auto& [sent, kept] : cases) {
    auto request = good_request();
    request.headers["quorvin-delivery-key"] = sent;
    auto parsed = parse_ipc_request(request);
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed)) << sent;
    EXPECT_EQ(std::get<InvokeRequest>(parsed).delivery_key, kept) << sent;
  }
  // A missing header gives the same empty key as a malformed one, so later code cannot tell them
  // apart. The channel data queue hands no body to a call with an empty key.
  EXPECT_EQ(std::get<InvokeRequest>(parse_ipc_request(good_request())).delivery_key, "");
}

TEST(IpcScheme, ABodyPastTheLimitIsRefusedWithItsText) {
  for (const char* type : {"application/json", "application/octet-stream"}) {
    auto request = good_request();
    request.headers["content-type"] = type;
    // The flag alone decides: the body is still the short one of the baseline. Running both
    // content types shows that the refusal does not depend on the JSON parser.
    request.body_too_large = true;
    auto parsed = parse_ipc_request(request);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(parsed)) << type;
    const auto& response = std::get<SchemeResponse>(parsed);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body_text(response), "request body larger than 64 MiB");
  }
}

TEST(IpcScheme, ParsesAGoodCall) {
  auto request = good_request();
  request.headers["quorvin-callback"] = "+7";
  request.headers["quorvin-error"] = "4294967295";
  // The leading slash is dropped and the rest percent-decoded: %3A becomes ":" and %7C becomes
  // "|". %FF decodes to a byte that is not valid UTF-8.
  request.path = "/plugin%3Aopener%7Copen_url%FF";
  auto call = std::get<InvokeRequest>(parse_ipc_request(request));
  EXPECT_EQ(call.callback, 7u);
  EXPECT_EQ(call.error, 4294967295u);
  EXPECT_EQ(call.cmd, "plugin:opener|open_url\xEF\xBF\xBD");  // a stray byte becomes U+FFFD
  EXPECT_EQ(call.origin, "https://localhost:8443");
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"hasUnread", true}}));
  EXPECT_EQ(call.webview_label, "main");
  // Commands read the call's headers (a channel's id, for one): all of them.
  EXPECT_EQ(call.headers, request.headers);
}

// The steps share one request, so each builds on the changes before it. An empty JSON body counts
// as an empty object, not as a parse error, and a charset parameter after the media type is
// accepted.
TEST(IpcScheme, BodiesByContentType) {
  auto request = good_request();
  request.body.clear();
  EXPECT_EQ(std::get<nlohmann::json>(std::get<InvokeRequest>(parse_ipc_request(request)).body),
            nlohmann::json::object());

  request.headers["content-type"] = "application/json; charset=utf-8";
  EXPECT_TRUE(std::holds_alternative<InvokeRequest>(parse_ipc_request(request)));

  request.headers.erase("content-type");  // absent means bytes
  request.body = {1, 2, 255};
  auto raw = std::get<InvokeRequest>(parse_ipc_request(request));
  EXPECT_EQ(std::get<Bytes>(raw.body), (Bytes{1, 2, 255}));
}

// A failed command still answers with 200; the page learns of the failure from Quorvin-Response.
// Status 500 is left to requests that could not be parsed.
TEST(IpcScheme, AnswersAlwaysWithStatus200) {
  auto ok = ipc_response(InvokeResponse::ok(nullptr));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(header(ok, "Quorvin-Response"), "ok");
  EXPECT_EQ(body_text(ok), "null");

  auto raw = ipc_response(InvokeResponse::raw({9, 8}));
  EXPECT_EQ(header(raw, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header(raw, "Quorvin-Response"), "ok");
  EXPECT_EQ(raw.body, (std::vector<std::uint8_t>{9, 8}));

  auto failed = ipc_response(InvokeResponse::error("nope"));
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(header(failed, "Content-Type"), "application/json");
  EXPECT_EQ(header(failed, "Quorvin-Response"), "error");
  // The error text is sent as a JSON string, so its quotes are part of the body.
  EXPECT_EQ(body_text(failed), "\"nope\"");
  EXPECT_EQ(header(failed, "Access-Control-Expose-Headers"), "Quorvin-Response");
}

}  // namespace
}  // namespace quorvin
