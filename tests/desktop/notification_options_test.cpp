/*
 * Checks how JSON options turn into typed notification fields: a used field that is absent stays
 * unset, a recognised one of the wrong type fails the whole decoding with a text, and unknown ones
 * do no harm.
 */
#include "desktop/notification_options.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using nlohmann::json;

TEST(NotificationOptions, UsedFieldsAreReadAndUnknownOnesIgnored) {
  auto options = decode_notification_options(
      json{{"title", "Hi"}, {"body", "B"}, {"sound", "bell"}, {"tag", "t"}, {"silent", true}, {"id", 3}});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->title, "Hi");
  EXPECT_EQ(options->body, "B");
  EXPECT_EQ(options->sound, "bell");
  EXPECT_FALSE(options->icon.has_value());

  // An absent field decodes to no value rather than to an empty string, so a caller can tell the
  // two apart.
  auto empty = decode_notification_options(json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->title.has_value());
  EXPECT_FALSE(empty->body.has_value());
}

TEST(NotificationOptions, RecognisedFieldsOfTheWrongTypeAreRefused) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"title", 5}}, "invalid type: integer `5`, expected a string"},
      {json{{"body", true}}, "invalid type: boolean `true`, expected a string"},
      {json{{"silent", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {json{{"inboxLines", json::array({1})}}, "expected a sequence of strings"},
  };
  for (const auto& [value, reason] : cases) {
    auto options = decode_notification_options(value);
    ASSERT_FALSE(options) << value.dump();
    // Only the reason is looked for, since the error may carry more text around it.
    EXPECT_NE(options.error().find(reason), std::string::npos) << options.error();
  }
  EXPECT_FALSE(decode_notification_options(json("Hi")));
  // Null stands for "not given".
  EXPECT_TRUE(decode_notification_options(json{{"title", nullptr}}));
}

}  // namespace
}  // namespace quorvin
