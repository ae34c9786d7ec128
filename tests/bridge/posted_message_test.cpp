/*
 * Parses the JSON text that a page posts to the bridge, and checks both the call that comes out
 * and the way bad text is turned away. Two tests read accepted messages, one of them with a
 * payload as deep as the limit allows. The other two run tables of faulty texts and look for a
 * fragment of the expected error, so the wording around it may vary.
 */
#include "bridge/posted_message.h"

#include <gtest/gtest.h>

#include "base/outside_json.h"

namespace quorvin {
namespace {

TEST(PostedMessage, ParsesAFullMessage) {
  auto call = parse_posted_message(R"({"cmd":"set_unread_badge","callback":1,"error":4294967295,
      "payload":{"hasUnread":true},"options":{"headers":{"X-Thing":"v"},"customProtocolIpcBlocked":true},
      "__quorvin_invoke_key__":"key"})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->cmd, "set_unread_badge");
  EXPECT_EQ(call->callback, 1u);
  // 4294967295 is the largest 32-bit unsigned value and must survive whole; 4294967296 is refused
  // in the table of faulty messages.
  EXPECT_EQ(call->error, 4294967295u);
  // Sent as "X-Thing" but found in lower case: header names are folded when the message is parsed.
  EXPECT_EQ(call->headers.at("x-thing"), "v");
  EXPECT_EQ(call->invoke_key, "key");
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"hasUnread", true}}));
}

TEST(PostedMessage, KeepsDeepButBoundedPayloadsWhole) {
  // The message object is itself one level, so kMaxJsonDepth - 1 arrays inside it bring the whole
  // text exactly to the limit.
  const std::string payload = std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
  auto call = parse_posted_message(R"({"cmd":"x","callback":1,"error":2,"payload":)" + payload +
                                   R"(,"__quorvin_invoke_key__":"k"})");
  ASSERT_TRUE(call.ok()) << call.error();
  // Dumping writes no spaces, so equal text means that no level was lost.
  EXPECT_EQ(std::get<nlohmann::json>(call->body).dump(), payload);
}

TEST(PostedMessage, RefusesFaultyMessages) {
  // The first two texts fail as a whole. Each of the others is a complete message but for one
  // field that is missing, has the wrong type or is out of range.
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
    EXPECT_NE(call.error().find(expected), std::string::npos) << text << " -> " << call.error();
  }
}

// What any frame of the view can post: each fails with its text and nothing
// escapes (a number out of range once ended the process, and a deep value
// overflowed the stack when the payload was copied).
TEST(PostedMessage, RefusesHostileTextsWithTheirErrors) {
  const std::string key = R"("__quorvin_invoke_key__":"k")";
  // 1e400 is beyond the range of a double, which ends near 1.8e308. The byte 0xff cannot occur in
  // UTF-8, and it stands outside the raw literals because escapes are not read inside them.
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
    // The message is read only from a failed result, so an accepted text ends the test here.
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_NE(call.error().find(expected), std::string::npos) << text << " -> " << call.error();
  }
}

}  // namespace
}  // namespace quorvin
