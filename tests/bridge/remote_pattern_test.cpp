// A grant's remote pattern, compiled by the same function start-up uses:
// an origin text admits every page of that origin and nothing else.
#include <gtest/gtest.h>

#include "bridge/permission_authority.h"

namespace quorvin {
namespace {

UrlPattern compiled(const std::string& text) {
  auto pattern = compile_remote_pattern(text);
  EXPECT_TRUE(pattern.ok()) << text << ": " << (pattern ? "" : pattern.error());
  return std::move(*pattern);
}

TEST(RemotePattern, ServiceOriginPatternMatchesOnlyThatOrigin) {
  const UrlPattern pattern = compiled("https://localhost:8443");
  // The components are read one by one, so a mismatch shows which part of the text was compiled
  // differently.
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.hostname(), "localhost");
  EXPECT_EQ(pattern.port(), "8443");
  EXPECT_EQ(pattern.pathname(), "*");
  EXPECT_EQ(pattern.search(), "*");
  EXPECT_EQ(pattern.hash(), "*");
  struct Case {
    const char* url;
    bool matches;
  };
  // A URL without a port means 443 for https, so it is no match for 8443. Host names ignore case
  // but must be equal as a whole, and the origin text inside another site's path counts for
  // nothing. Text that is not a URL is simply no match.
  const Case cases[] = {
      {"https://localhost:8443", true},
      {"https://localhost:8443/", true},
      {"https://localhost:8443/app/page?x=1#top", true},
      {"https://LOCALHOST:8443/a", true},
      {"https://user:pw@localhost:8443/", true},  // credentials are wildcards
      {"http://localhost:8443/", false},
      {"https://localhost/", false},
      {"https://localhost:8444/", false},
      {"https://localhost.evil.example:8443/", false},
      {"https://evil.example/https://localhost:8443/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern.test(c.url), c.matches) << c.url;
  // The pattern also takes a URL that is already parsed, and that form must agree with the text
  // form.
  auto parsed = Url::parse("https://localhost:8443/x");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(pattern.test(*parsed));
}

// What the text names is kept; what it leaves open (or gives only as the
// root path) matches anything.
TEST(RemotePattern, ComponentsTheTextNamesAreKept) {
  // Holds the text to compile, the components expected from it, and URLs that the finished pattern
  // must admit or refuse.
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
    const char* port;
    std::vector<std::pair<const char*, bool>> urls;
  };
  // Port 443 is the default for https, so the pattern holds an empty port and refuses 8443. In the
  // "?mode=a" row the path is only the root, so "/any/path?mode=a" matches while "mode=b" does
  // not.
  const Case cases[] = {
      {"https://example.com:443/",
       "*",
       "*",
       "*",
       "",
       {{"https://example.com/x?q#h", true}, {"https://example.com:8443/x", false}}},
      {"https://example.com/app/*",
       "/app/*",
       "*",
       "*",
       "",
       {{"https://example.com/app/x/y?q=1#top", true}, {"https://example.com/other", false}}},
      {"https://example.com/?mode=a",
       "*",
       "mode=a",
       "*",
       "",
       {{"https://example.com/any/path?mode=a#h", true}, {"https://example.com/?mode=b", false}}},
      {"https://example.com/#top",
       "*",
       "*",
       "top",
       "",
       {{"https://example.com/x?y#top", true}, {"https://example.com/x#other", false}}},
  };
  for (const auto& c : cases) {
    // Adds the text to each failure message below, since the rows share the same checks.
    SCOPED_TRACE(c.text);
    const UrlPattern pattern = compiled(c.text);
    EXPECT_EQ(pattern.pathname(), c.pathname);
    EXPECT_EQ(pattern.search(), c.search);
    EXPECT_EQ(pattern.hash(), c.hash);
    EXPECT_EQ(pattern.port(), c.port);
    for (const auto& [url, matches] : c.urls) EXPECT_EQ(pattern.test(url), matches) << url;
  }
}

TEST(RemotePattern, AnInvalidTextIsAnErrorNamingIt) {
  // An unclosed group, a "%" that is not allowed in a host name, and the name "id" used twice.
  for (const char* text : {"https://example.com/(", "https://exa%mple.com/", "https://example.com/:id/:id"}) {
    auto pattern = compile_remote_pattern(text);
    ASSERT_FALSE(pattern.ok()) << text;
    // A result of 0 from rfind with start 0 means that the error begins with this prefix. The
    // reason after the colon is left open.
    EXPECT_EQ(pattern.error().rfind("invalid remote pattern `" + std::string(text) + "`: ", 0), 0u) << pattern.error();
  }
}

}  // namespace
}  // namespace quorvin
