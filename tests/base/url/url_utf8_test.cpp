// Non-ASCII input runs through the parser as UTF-8 bytes: each component
// must keep a code point's bytes together (hosts) or encode every one of
// them (userinfo, paths, query, fragment), and invalid sequences must become
// U+FFFD first, wherever they sit.
#include <gtest/gtest.h>

#include <string>

#include "base/url/url.h"

namespace quorvin {
namespace {

struct Utf8Case {
  const char* input;
  const char* href;  // nullptr: the parse fails
};

TEST(UrlUtf8, EveryComponentTakesMultibyteInput) {
  const Utf8Case cases[] = {
      {"https://us\u00e9r:p\u00e4ss@example.com/", "https://us%C3%A9r:p%C3%A4ss@example.com/"},
      {"https://example.com/caf\u00e9/\U0001F600?q=\u00fc#fr\u00e4g",
       "https://example.com/caf%C3%A9/%F0%9F%98%80?q=%C3%BC#fr%C3%A4g"},
      {"https://b\u00fccher.example/", "https://xn--bcher-kva.example/"},
      {"https://\u4f8b\u3048.\u30c6\u30b9\u30c8/\u30d1\u30b9", "https://xn--r8jz45g.xn--zckzah/%E3%83%91%E3%82%B9"},
      {"quorvin:op\u00e4que path?\u00e9#\u00e9", "quorvin:op%C3%A4que path?%C3%A9#%C3%A9"},
      {"foo://h\u00e9st/p", "foo://h%C3%A9st/p"},
      // Tabs and newlines go even from between the bytes of one URL.
      {"https://example.com/a\t\u00e9\nb", "https://example.com/a%C3%A9b"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

// Printable ASCII input skips the tab/newline removal and the UTF-8 repair,
// found eight bytes at a time. Any byte that needs either must be seen at
// every position of such a word and in the tail after the last one.
TEST(UrlUtf8, BytesThatNeedCleaningAreFoundAtEveryPosition) {
  struct Odd {
    const char* byte;
    const char* in_href;
  };
  const Odd odd_bytes[] = {
      {"\t", ""},
      {"\n", ""},
      {"\r", ""},
      {"\x1F", "%1F"},
      {"\x7F", "%7F"},
      {"\xC3\xA9", "%C3%A9"},
      {"\xFF", "%EF%BF%BD"},
      {"\xC3", "%EF%BF%BD"},
  };
  const std::string prefix = "https://example.com/";
  const std::string path = "abcdefghijklmnopq";  // two words and a tail
  for (const auto& odd : odd_bytes) {
    // Not after the last byte: trailing controls are trimmed, not cleaned.
    for (std::size_t at = 0; at < path.size(); ++at) {
      const std::string input = prefix + path.substr(0, at) + odd.byte + path.substr(at);
      auto url = Url::parse(input);
      ASSERT_TRUE(url.ok()) << input << ": " << url.error();
      EXPECT_EQ(url->href(), prefix + path.substr(0, at) + odd.in_href + path.substr(at)) << "at " << at;
    }
  }
}

TEST(UrlUtf8, InvalidSequencesBecomeReplacementCharacters) {
  const Utf8Case cases[] = {
      // A lone continuation byte, truncated sequences before ASCII, an
      // overlong form, and a truncated sequence at the very end (where
      // trimming must not eat into it).
      {"https://example.com/a\x80"
       "b",
       "https://example.com/a%EF%BF%BDb"},
      {"https://example.com/a\xC3"
       "b?\xE2\x82"
       "c#\xF0\x9F"
       "d",
       "https://example.com/a%EF%BF%BDb?%EF%BF%BDc#%EF%BF%BDd"},
      {"https://example.com/\xC0\xAF", "https://example.com/%EF%BF%BD%EF%BF%BD"},
      {"https://example.com/x\xC3", "https://example.com/x%EF%BF%BD"},
      {"https://u\xFF@example.com/", "https://u%EF%BF%BD@example.com/"},
      // A tab inside a broken sequence is removed after the repair, so it
      // cannot join the bytes around it into a valid code point.
      {"https://example.com/\xC3\t\xA9", "https://example.com/%EF%BF%BD%EF%BF%BD"},
      // U+FFFD is not allowed in a domain.
      {"https://x\xFF.example/", nullptr},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.ok()) << c.input;
      continue;
    }
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

}  // namespace
}  // namespace quorvin
