// Cases found by the differential check (tools/differential/url) where our
// result differs from Node.js, whatwg-url or urlpattern-polyfill and ours
// was judged right; fixed here so that the judgement holds.
#include <gtest/gtest.h>

#include "base/url/url_pattern.h"

namespace quorvin {
namespace {

TEST(DifferentialCases, AsciiHostsAreNotPunycodeValidated) {
  // Node.js 20 and whatwg-url 14 refuse these; the current standard and the
  // shared conformance data take ASCII hosts as they are, lowercased.
  const char* const inputs[] = {"https:/xn\n--bcher-va.de#", "https://xn--/", "file://xn--b0xcher-kva.de/p",
                                "http://10.0.0.XN--pokxncvks"};
  for (const char* input : inputs) EXPECT_TRUE(Url::parse(input).ok()) << input;
  EXPECT_EQ(Url::parse("https:/xn\n--bcher-va.de#")->href(), "https://xn--bcher-va.de/#");
  EXPECT_EQ(Url::parse("http://10.0.0.XN--pokxncvks")->hostname(), "10.0.0.xn--pokxncvks");
}

TEST(DifferentialCases, NonSpecialHostsMatchAsParsed) {
  // urlpattern-polyfill canonicalises the host of a non-special URL as a
  // special one; matching uses the components of the parsed URL.
  auto any_scheme = UrlPattern::create(":proto://*/:id(\\d+)?*");
  ASSERT_TRUE(any_scheme.ok());
  EXPECT_TRUE(any_scheme->test("sc://EXAMPLE.c%41om/\xC3\xBC/blob:b c/.?q="));
  EXPECT_TRUE(any_scheme->test("sc://\xE4\xBE\x8B/x"));

  auto example = UrlPattern::create("*://EXAMPLE.com/*");
  ASSERT_TRUE(example.ok());
  EXPECT_EQ(example->hostname(), "example.com");
  EXPECT_TRUE(example->test("https://EXAMPLE.com/a"));
  EXPECT_FALSE(example->test("sc://EXAMPLE.com/a"));  // an opaque host keeps its case
  EXPECT_TRUE(example->test("sc://example.com/a"));
}

TEST(DifferentialCases, PathsStartingWithTwoSlashesMatchWildcards) {
  // urlpattern-polyfill fails on a pathname that begins with "//".
  auto pattern = UrlPattern::create("https://example.com:(\\d+)?*");
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->test("https://EXAMPLE.com/\\/.."));
  EXPECT_TRUE(pattern->test("https://example.com//"));
  auto result = pattern->exec("https://example.com:8080//x");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->pathname.input, "//x");
  EXPECT_EQ(result->port.input, "8080");
}

}  // namespace
}  // namespace quorvin
