// Percent-encoding: the shared query-encoding data (UTF-8 column) and the
// helpers the rest of the shell calls.
#include <gtest/gtest.h>

#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "wpt_data.h"

namespace quorvin {
namespace {

// percent-encoding.json also lists big5, euc-kr, windows-1252,
// iso-2022-jp, gb18030 and shift_jis: those columns describe pages served
// in legacy encodings, whose query strings are encoded in that encoding.
// The shell parses URLs only from UTF-8 text, so only the UTF-8 column
// applies; the other columns are skipped.
TEST(PercentEncodingWpt, EncodesQueriesLikeTheUtf8Column) {
  int checked = 0;
  for (const auto& c : test::load_wpt_json("percent-encoding.json")) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    const std::string expected = c["output"]["utf-8"];
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.ok()) << c.dump();
    EXPECT_EQ(url->search(), "?" + expected) << c.dump();
    EXPECT_EQ(percent_encode(input, PercentEncodeSet::SpecialQuery), expected) << c.dump();
    ++checked;
  }
  EXPECT_EQ(checked, 7);
}

TEST(PercentEncoding, ComponentSetMatchesEncodeUriComponent) {
  // Every printable ASCII character: what encodeURIComponent keeps is
  // exactly the unreserved marks and alphanumerics.
  std::string all;
  for (char c = 0x20; c < 0x7F; ++c) all.push_back(c);
  EXPECT_EQ(encode_uri_component(all),
            "%20!%22%23%24%25%26'()*%2B%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%40"
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~");
  EXPECT_EQ(encode_uri_component("é/ü?x=1&y"), "%C3%A9%2F%C3%BC%3Fx%3D1%26y");
  EXPECT_EQ(percent_encode("a b", PercentEncodeSet::FormUrlencoded, true), "a+b");
}

TEST(PercentEncoding, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(encode_uri_component("a\xFF"
                                 "b"),
            "a%EF%BF%BDb");
  EXPECT_EQ(encode_uri_component("\xE2\x82"), "%EF%BF%BD");
}

TEST(PercentEncoding, DecodeLeavesMalformedEscapesAlone) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"%41%62c", "Abc"}, {"%", "%"},       {"%4", "%4"},
      {"%zz%41", "%zzA"}, {"100%", "100%"}, {"%E2%80%A0", "\xE2\x80\xA0"},
      {"a+b", "a+b"},     {"%2", "%2"},     {"%%41", "%A"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quorvin
