/*
 * Checks that a JSON text posted by a page becomes a call with its fields, or an error text. The
 * first tests feed parse_posted_message whole, faulty and oversized messages. The later ones
 * compare two readers of the same text: a quick one for the narrow form the bridge script writes,
 * which gives no value for anything else, and a general one that takes every text and words the
 * errors. Each sample there is checked twice, for whether the quick reader takes it and for an
 * equal result from both.
 */
#include "bridge/posted_message.h"

#include <gtest/gtest.h>

#include "base/outside_json.h"
#include "bridge/posted_message_shortcut.h"

namespace quorvin {
namespace {

TEST(PostedMessage, ParsesAFullMessage) {
  auto call = parse_posted_message(R"({"cmd":"set_unread_badge","callback":1,"error":4294967295,
      "payload":{"hasUnread":true},"options":{"headers":{"X-Thing":"v"},"customProtocolIpcBlocked":true},
      "__quorvin_invoke_key__":"key"})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->cmd, "set_unread_badge");
  EXPECT_EQ(call->callback, 1u);
  // 4294967295 is the largest value 32 unsigned bits hold; the refusal cases below try a callback
  // one higher.
  EXPECT_EQ(call->error, 4294967295u);
  // The message spells the header X-Thing, and it is found here under its lower-case name.
  EXPECT_EQ(call->headers.at("x-thing"), "v");
  EXPECT_EQ(call->invoke_key, "key");
  // The body is a variant; std::get throws if it holds something other than JSON, which fails the
  // test as well.
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"hasUnread", true}}));
}

TEST(PostedMessage, KeepsDeepButBoundedPayloadsWhole) {
  // The message's own object takes up one level, so kMaxJsonDepth - 1 arrays inside it reach the
  // limit exactly.
  const std::string payload = std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
  auto call = parse_posted_message(R"({"cmd":"x","callback":1,"error":2,"payload":)" + payload +
                                   R"(,"__quorvin_invoke_key__":"k"})");
  ASSERT_TRUE(call.ok()) << call.error();
  // dump() without an indent writes no spaces, so the brackets must come back byte for byte.
  EXPECT_EQ(std::get<nlohmann::json>(call->body).dump(), payload);
}

TEST(PostedMessage, RefusesFaultyMessages) {
  // Each text has one fault, so the expected words can only come from that fault. 4294967296 is
  // one more than 32 unsigned bits hold.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "parse error"},
      {"[1]", "invalid type: a sequence"},
      {R"({"callback":1,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})", "missing field `cmd`"},
      {R"({"cmd":"x","error":2,"payload":{},"__quorvin_invoke_key__":"k"})", "missing field `callback`"},
      {R"({"cmd":"x","callback":-1,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})", "invalid type: integer"},
      {R"({"cmd":"x","callback":4294967296,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})", "invalid type"},
      {R"({"cmd":"x","callback":1,"error":2,"__quorvin_invoke_key__":"k"})", "missing field `payload`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{}})", "missing field `__quorvin_invoke_key__`"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"options":{"headers":{"a":1}},"__quorvin_invoke_key__":"k"})",
       "invalid type: integer"},
  };
  for (const auto& [text, expected] : cases) {
    auto call = parse_posted_message(text);
    ASSERT_FALSE(call.ok()) << text;
    // Only a part of the error is compared; the words around it are free to change.
    EXPECT_NE(call.error().find(expected), std::string::npos) << text << " -> " << call.error();
  }
}

// What any frame of the view can post: each fails with its text and nothing
// escapes (a number out of range once ended the process, and a deep value
// overflowed the stack when the payload was copied).
TEST(PostedMessage, RefusesHostileTextsWithTheirErrors) {
  // Appended to the object cases so that the required key is present and the fault under test is
  // the one reported.
  const std::string key = R"("__quorvin_invoke_key__":"k")";
  // 1e400 is beyond the largest double, about 1.8e308. The byte 0xff never occurs in UTF-8; it is
  // joined in from an ordinary literal because a raw string would keep the backslash as text.
  const std::pair<std::string, std::string> cases[] = {
      {"1e400", "number overflow parsing '1e400'"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{"n":-1e400},)" + key + "}", "number overflow"},
      {R"({"cmd":"x","callback":1e400,"error":2,"payload":{},)" + key + "}", "number overflow"},
      {std::string(100000, '[') + std::string(100000, ']'), "JSON nested deeper than 512 levels"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":)" + std::string(100000, '[') + std::string(100000, ']') + "," +
           key + "}",
       "JSON nested deeper than 512 levels"},
      {std::string(R"({"cmd":")") + "\xff" + R"(","callback":1,"error":2,"payload":{},)" + key + "}",
       "ill-formed UTF-8 byte"},
  };
  for (const auto& [text, expected] : cases) {
    auto call = parse_posted_message(text);
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_NE(call.error().find(expected), std::string::npos) << text << " -> " << call.error();
  }
}

// What parse_posted_message gives must not depend on which reader took the
// text: the same call, or the same error text.
void expect_same_as_general_reader(const std::string& text) {
  auto quick = parse_posted_message(text);
  // Goes straight to the general reader, whose answer is the measure for the other.
  auto general = parse_posted_message_in_full(text);
  // The message is built only when the two disagree, and then exactly one of them holds an error,
  // which is the one printed.
  ASSERT_EQ(quick.ok(), general.ok()) << text << " -> " << (quick.ok() ? general.error() : quick.error());
  // Two failures need only the same wording. There is no call to compare after that, so the fields
  // below must not be touched.
  if (!general.ok()) {
    EXPECT_EQ(quick.error(), general.error()) << text;
    return;
  }
  // Field by field first, for a message that names the field that differs.
  EXPECT_EQ(quick->cmd, general->cmd) << text;
  EXPECT_EQ(quick->callback, general->callback) << text;
  EXPECT_EQ(quick->error, general->error) << text;
  EXPECT_EQ(quick->body, general->body) << text;
  EXPECT_EQ(quick->headers, general->headers) << text;
  EXPECT_EQ(quick->invoke_key, general->invoke_key) << text;
  EXPECT_EQ(quick->delivery_key, general->delivery_key) << text;
  // And the whole, so that a field added later is held to it too.
  EXPECT_TRUE(*quick == *general) << text;
}

// Puts `middle` between the error and the invoke key. It must be one or more whole members without
// a comma at either end, since both commas are added here. A member named here already, such as a
// second `cmd`, makes a duplicate.
std::string message_with(const std::string& middle) {
  // The key is full of brackets and braces inside a string, so a reader that counted them without
  // minding quotes would lose its place.
  return R"({"cmd":"plugin:bench|noop","callback":3141592653,"error":0,)" + middle +
         R"(,"__quorvin_invoke_key__":"a.-:+=^!/*?&<>()[]{}@%$#"})";
}

// As the bridge script writes a call without headers of its own.
const std::string kBridgeMessage =
    R"({"cmd":"plugin:bench|noop","callback":3141592653,"error":2718281828,)"
    R"("options":{"customProtocolIpcBlocked":true},"payload":{"a":[1,"}]\"",{}],"b":null},)"
    R"("__quorvin_invoke_key__":"a.-:+=^!/*?&<>()[]{}@%$#","__quorvin_delivery_key__":"0123456789abcdef"})";

TEST(PostedMessage, TheBridgesOwnMessagesTakeTheQuickReader) {
  // The accepted form is wider than the script's exact bytes: members may come in another order
  // with white space between them, options may be absent, and the payload may be any kind of
  // value, nested up to the depth limit. Several payloads hold closing brackets or escaped quotes
  // inside strings.
  const std::string taken[] = {
      kBridgeMessage,
      message_with(R"("payload":{})"),
      message_with(R"("options":{},"payload":"\"}\\\u2028")"),
      message_with(R"("options":{"customProtocolIpcBlocked":false},"payload":-1.5e3)"),
      message_with(R"("payload":[true,null,"]"])"),
      message_with(R"("payload":)" + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']')),
      std::string(" \r\n\t{ \"payload\" : 7 , \"error\" : 1 , \"callback\" : 2 , \"cmd\" : \"x\" , "
                  "\"__quorvin_invoke_key__\" : \"k\" } \n"),
  };
  for (const auto& text : taken) {
    // Needed beside the comparison, which would still pass if the quick reader took nothing and
    // every text went the general way.
    EXPECT_TRUE(read_posted_message_shortcut(text).has_value()) << text;
    expect_same_as_general_reader(text);
  }
}

TEST(PostedMessage, WhatTheQuickReaderPassesOnReadsAsBefore) {
  const std::string passed_on[] = {
      // Well-formed, but not of the bridge script's narrow form.
      message_with(R"("cmd":"y","payload":{})"),
      message_with(R"("payload":1,"payload":2)"),
      message_with(R"("payload":{},"extra":[1])"),
      message_with(R"("payload":{},"options":null)"),
      message_with(R"("payload":{},"options":{"headers":{"X-A":"b"}})"),
      message_with(R"("payload":{},"__quorvin_delivery_key__":7)"),
      R"({"cmd":"\u0078","callback":1,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})",
      "{\"cmd\":\"\xc3\xa9\",\"callback\":1,\"error\":2,\"payload\":{},\"__quorvin_invoke_key__\":\"k\"}",
      "\xef\xbb\xbf" + message_with(R"("payload":{})"),
      // Errors, which only the general reader writes.
      message_with(R"("payload":)" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')),
      R"({"cmd":"x","callback":01,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})",
      R"({"cmd":"x","callback":1.0,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})",
      R"({"cmd":"x","callback":4294967296,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})",
      R"({"cmd":"x","callback":12345678901,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})",
      R"({"cmd":"x","callback":-0,"error":2,"payload":{},"__quorvin_invoke_key__":"k"})",
      message_with(R"("payload":[1,])"),
      message_with(R"("payload":{"a":"b})"),
      message_with(R"("payload":tru)"),
      message_with(R"("payload":{},"options":{"customProtocolIpcBlocked":1})"),
      message_with(R"("payload":{})") + "x",
      message_with(R"("payload":{})") + "}",
  };
  for (const auto& text : passed_on) {
    // An empty result here is no refusal: it leaves the decision to the general reader, which
    // accepts the well-formed texts and words the errors for the others.
    EXPECT_FALSE(read_posted_message_shortcut(text).has_value()) << text;
    expect_same_as_general_reader(text);
  }
  // A message cut short anywhere reads as the general reader reads it.
  for (std::size_t length = 0; length <= kBridgeMessage.size(); ++length) {
    // Length 0 is the empty text and the last pass is the whole message. Every cut between them
    // lacks the final brace, so what is compared there is the error text.
    expect_same_as_general_reader(kBridgeMessage.substr(0, length));
  }
}

}  // namespace
}  // namespace quorvin
