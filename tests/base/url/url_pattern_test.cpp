// URL patterns and the regular-expression semantics they depend on. The
// permission check's own compile step is tested with the bridge
// (remote_pattern_test.cpp).
#include <gtest/gtest.h>

#include "base/url/js_regexp.h"
#include "base/url/url_pattern.h"

namespace quorvin {
namespace {

TEST(UrlPattern, ExecReportsGroups) {
  auto pattern = UrlPattern::create("https://:sub.example.com/users/:id(\\d+)/*?");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  auto result = pattern->exec("https://api.example.com/users/42/photos/1");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->hostname.groups.size(), 1u);
  EXPECT_EQ(result->hostname.groups[0].first, "sub");
  EXPECT_EQ(result->hostname.groups[0].second, "api");
  ASSERT_EQ(result->pathname.groups.size(), 2u);
  EXPECT_EQ(result->pathname.groups[0], (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
  EXPECT_EQ(result->pathname.groups[1].second, "photos/1");
  EXPECT_FALSE(pattern->exec("https://api.example.com/users/abc/x").has_value());
  EXPECT_TRUE(pattern->has_regexp_groups());
}

TEST(UrlPattern, RelativeConstructorStringNeedsBase) {
  EXPECT_EQ(UrlPattern::create("/app/*").error(), "relative URL pattern without a base URL");
  auto pattern = UrlPattern::create("/app/*", "https://example.com/base/");
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->test("https://example.com/app/1"));
  EXPECT_FALSE(pattern->test("https://other.example/app/1"));
  EXPECT_TRUE(pattern->test("/app/2", "https://example.com"));
}

TEST(UrlPattern, RejectsInvalidPatterns) {
  const char* const invalid[] = {
      "https://example.com/(",        // unbalanced regexp group
      "https://example.com/:id/:id",  // duplicate name
      "https://example.com/(\\H)",    // not an ECMAScript escape
      "https://example.com/((?R))",   // PCRE-only recursion
      "https://exa%mple.com/",        // not a valid hostname
  };
  for (const char* text : invalid) EXPECT_FALSE(UrlPattern::create(text).ok()) << text;
}

TEST(UrlPattern, IgnoreCaseOption) {
  auto pattern = UrlPattern::create("https://example.com/Foo/*", std::nullopt, {.ignore_case = true});
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->test("https://example.com/fOO/bar"));
  auto strict = UrlPattern::create("https://example.com/Foo/*");
  EXPECT_FALSE(strict->test("https://example.com/fOO/bar"));
}

TEST(UrlPattern, CopiesShareTheCompiledPattern) {
  auto pattern = UrlPattern::create("https://example.com/a/:x");
  ASSERT_TRUE(pattern.ok());
  const UrlPattern copy = *pattern;
  EXPECT_TRUE(copy.test("https://example.com/a/1"));
  EXPECT_EQ(copy.pathname(), pattern->pathname());
}

// ECMAScript semantics that differ from PCRE2's defaults.
TEST(JsRegExp, FollowsEcmaScriptSemantics) {
  using url_detail::JsRegExp;
  struct Case {
    const char* source;
    const char* subject;
    bool matches;
  };
  const Case cases[] = {
      {"^\\d$", "\u0663", false},  // \d is ASCII only
      {"^\\w$", "\u00e9", false},  // \w is ASCII only
      {"^\\s$", "\u00a0", true},   // \s includes Unicode spaces
      {"^\\s$", "\u2028", true},
      {"^.$", "\n", false},  // "." stops at line terminators
      {"^.$", "\u2028", false},
      {"^.$", "\U0001F6B2", true},  // "." is one code point
      {"^\\u{1F6B2}$", "\U0001F6B2", true},
      {"^\\uD83D\\uDEB2$", "\U0001F6B2", true},  // a surrogate pair is one code point
      {"^[^]$", "\n", true},
      {"^a$", "a\n", false},                 // "$" is the very end
      {"^[[a-z]--[aeiou]]+$", "bcd", true},  // class difference
      {"^[[a-z]--[aeiou]]+$", "bad", false},
      {"^[\\d&&[0-4]]$", "3", true},  // class intersection
      {"^[\\d&&[0-4]]$", "7", false},
      {"^[^[a-c][x-z]]$", "d", true},  // negated union of nested classes
      {"^[^[a-c][x-z]]$", "y", false},
      {"^\\p{Lu}+$", "\u00c9T\u00c9", true},
      {"^(?<y>\\d{4})-\\k<y>$", "2024-2024", true},
      {"^(?i:ab)c$", "ABc", true},
  };
  for (const auto& c : cases) {
    auto regexp = JsRegExp::compile(c.source, false);
    ASSERT_TRUE(regexp.ok()) << c.source << ": " << regexp.error();
    EXPECT_EQ(regexp->match(c.subject, nullptr), c.matches) << c.source << " on " << c.subject;
  }
  const char* const invalid[] = {"\\H", "(?R)", "a{", "]", "}", "[a-]b]", "[(]", "(?P<x>a)", "\\-", "[z-a]"};
  for (const char* source : invalid) EXPECT_FALSE(JsRegExp::compile(source, false).ok()) << source;
}

// Nested classes are translated a call deeper each; thousands of them (a
// fuzzer's find, once a stack overflow) get a text instead.
TEST(JsRegExp, ClassesNestedPastTheLimitAreRefusedWithTheirText) {
  using url_detail::JsRegExp;
  const auto nested = [](int depth) { return std::string(depth, '[') + "a" + std::string(depth, ']'); };
  auto within = JsRegExp::compile(nested(64), false);
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_TRUE(within->match("a", nullptr));
  for (const int depth : {65, 100000}) {
    auto refused = JsRegExp::compile(nested(depth), false);
    ASSERT_FALSE(refused.ok()) << depth;
    EXPECT_EQ(refused.error(), "invalid regular expression: character classes nested too deeply") << depth;
  }
  EXPECT_FALSE(UrlPattern::create("https://example.com/(" + nested(100000) + ")").ok());
}

}  // namespace
}  // namespace quorvin
