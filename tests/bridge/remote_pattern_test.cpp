// A grant's remote pattern, compiled by the same function start-up uses:
// an origin text admits every page of that origin and nothing else.
#include <gtest/gtest.h>

#include <set>

#include "bridge/permission_authority.h"
#include "config/permission_data.h"

namespace quorvin {
namespace {

// Serves the tests whose texts are meant to compile; one that does not is reported together with
// its error.
UrlPattern compiled(const std::string& text) {
  auto pattern = compile_remote_pattern(text);
  EXPECT_TRUE(pattern.ok()) << text << ": " << (pattern ? "" : pattern.error());
  return std::move(*pattern);
}

TEST(RemotePattern, ServiceOriginPatternMatchesOnlyThatOrigin) {
  const UrlPattern pattern = compiled("https://localhost:8443");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.hostname(), "localhost");
  EXPECT_EQ(pattern.port(), "8443");
  // The text stops after the port, so path, query and fragment are left open and become wildcards.
  EXPECT_EQ(pattern.pathname(), "*");
  EXPECT_EQ(pattern.search(), "*");
  EXPECT_EQ(pattern.hash(), "*");
  struct Case {
    const char* url;
    bool matches;
  };
  // The refused addresses each miss in one way: another scheme, the default port 443 in place of
  // 8443, a neighbouring port, a longer host that only begins with the right name, and the
  // origin's text placed in another host's path. A text that is no URL gives false, not an error.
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
  auto parsed = Url::parse("https://localhost:8443/x");
  ASSERT_TRUE(parsed.ok());
  // The overload for a parsed Url is checked too.
  EXPECT_TRUE(pattern.test(*parsed));
}

// What the text names is kept; what it leaves open (or gives only as the
// root path) matches anything.
TEST(RemotePattern, ComponentsTheTextNamesAreKept) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
    const char* port;
    std::vector<std::pair<const char*, bool>> urls;
  };
  // Each case pairs an address that matches with one that differs in the component under test. In
  // the first, 443 is the default port of https, so the port is kept as empty, and 8443 is then
  // refused. In the third, the path is only the root, so `/any/path?mode=a` still matches while
  // `mode=b` does not.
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
  // An unclosed group, a stray percent sign in the host, and a group name used twice.
  for (const char* text : {"https://example.com/(", "https://exa%mple.com/", "https://example.com/:id/:id"}) {
    auto pattern = compile_remote_pattern(text);
    ASSERT_FALSE(pattern.ok()) << text;
    // rfind with position 0 can match only at the start, so this asks whether the error begins
    // with the quoted text; the reason after the colon is left free.
    EXPECT_EQ(pattern.error().rfind("invalid remote pattern `" + std::string(text) + "`: ", 0), 0u) << pattern.error();
  }
}

// The URL pattern fuzzer lets a pattern's first recompilation from its own
// components change what it matches (see fuzz/url_pattern_fuzzer.cpp). The
// patterns the permission table ships are not allowed that latitude: each
// one, rebuilt from its components, admits exactly the pages it admitted.
TEST(RemotePattern, EveryShippedPatternRecompilesToTheSameMatches) {
  auto data = resolve_permission_data("https://localhost:8443");
  ASSERT_TRUE(data.ok()) << data.error();
  // A set, so that a pattern shared by several grants is compiled and checked once.
  std::set<std::string> texts;
  for (const auto* table : {&data->grants, &data->denials}) {
    for (const auto& [command, grants] : *table) {
      for (const auto& grant : grants) {
        // Grants without a remote pattern have nothing to compile.
        if (grant.remote_pattern) texts.insert(*grant.remote_pattern);
      }
    }
  }
  // With no texts the loop below would pass without checking anything.
  ASSERT_FALSE(texts.empty());
  // Pages of the origin passed in above, near misses of it, and addresses of another scheme or
  // host.
  const char* urls[] = {
      "https://localhost:8443",
      "https://localhost:8443/",
      "https://localhost:8443/a/b?c=d#e",
      "https://LOCALHOST:8443/x",
      "https://u:p@localhost:8443/",
      "https://localhost:8443/%2e%2e/x",
      "http://localhost:8443/",
      "https://localhost/",
      "https://localhost:8444/",
      "https://localhost.evil.example:8443/",
      "https://evil.example/https://localhost:8443/",
      "quorvin://auth",
      "https://127.0.0.1:8443/",
      "not a url",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const UrlPattern pattern = compiled(text);
    // All eight components are copied, so none is left to a default when the pattern is built
    // again.
    UrlPatternInit init;
    init.protocol = pattern.protocol();
    init.username = pattern.username();
    init.password = pattern.password();
    init.hostname = pattern.hostname();
    init.port = pattern.port();
    init.pathname = pattern.pathname();
    init.search = pattern.search();
    init.hash = pattern.hash();
    // Built from the components directly, without going through compile_remote_pattern a second
    // time.
    auto again = UrlPattern::create(init);
    ASSERT_TRUE(again.ok()) << again.error();
    // No expected answer is listed: the two patterns only have to agree on each address.
    for (const char* url : urls) EXPECT_EQ(again->test(url), pattern.test(url)) << url;
  }
}

}  // namespace
}  // namespace quorvin
