// What callers of the URL type rely on beyond the shared data: error texts,
// components, equality and the helpers around hosts.
#include <gtest/gtest.h>

#include "base/url/url.h"

namespace quorvin {
namespace {

TEST(Url, FailuresCarryShortMessages) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Each input breaks one rule: 99999 is above the largest port, 65535, "8a" is not a number, 256
  // does not fit the last byte of an IPv4 address, and "user@" gives credentials but no host. A
  // space in a host has its own message for https and another for sc, whose hosts are not treated
  // as domains.
  const Case cases[] = {
      {"/relative", "relative URL without a base"},
      {"https://exa mple.com/", "invalid domain character"},
      {"https://", "missing host"},
      {"https://user@/", "missing host"},
      {"https://example.com:99999/", "invalid port"},
      {"https://example.com:8a/", "invalid port"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://1.2.3.256/", "invalid IPv4 address"},
      {"https://xn--tešla/", "invalid domain"},
      {"sc://a b/", "invalid host character"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url.ok()) << c.input;
    EXPECT_EQ(url.error(), c.message) << c.input;
  }
  auto opaque_base = Url::parse("mailto:x@example.com");
  ASSERT_TRUE(opaque_base.ok());
  // A mailto URL has no path segments, so there is nothing to resolve "y" against.
  EXPECT_EQ(Url::parse("y", &*opaque_base).error(), "relative URL against a base with an opaque path");
  // The base is passed as text here, and its own failure is reported before the input matters.
  EXPECT_EQ(Url::parse_with_base("y", "not a url").error(), "invalid base URL");
}

TEST(Url, ExposesComponents) {
  auto url = Url::parse("HTTPS://us%20er:pa@Example.COM:8443/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url.ok());
  // Scheme and host are lowercased while "%20" stays encoded. In the path "." is dropped and ".."
  // removes "b", so /a/./b/../c becomes /a/c.
  EXPECT_EQ(url->href(), "https://us%20er:pa@example.com:8443/a/c?q=1#frag");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "pa");
  EXPECT_EQ(url->host(), "example.com:8443");
  EXPECT_EQ(url->hostname(), "example.com");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->port_number(), 8443);
  EXPECT_EQ(url->pathname(), "/a/c");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->origin(), "https://example.com:8443");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());

  // A scheme outside the special ones still gets a host, but its origin is the text "null".
  auto opaque = Url::parse("quorvin://open?x#");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->origin(), "null");
  EXPECT_EQ(opaque->hostname(), "open");
  EXPECT_EQ(opaque->query(), "x");
  EXPECT_EQ(opaque->search(), "?x");
  EXPECT_EQ(opaque->fragment(), "");  // present but empty
  EXPECT_EQ(opaque->hash(), "");

  // No slash follows the scheme, so the whole rest is one opaque path and the "@" separates
  // nothing.
  auto mail = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(mail.ok());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->pathname(), "someone@example.com");
}

TEST(Url, DefaultPortIsDropped) {
  EXPECT_EQ(Url::parse("https://a:443/")->port(), "");
  EXPECT_EQ(Url::parse("http://a:80/")->host(), "a");
  // 443 is the default of wss and https but not of ws, so it has to stay.
  EXPECT_EQ(Url::parse("ws://a:443/")->port(), "443");
  EXPECT_EQ(Url::default_port("wss"), 443);
  EXPECT_FALSE(Url::default_port("quorvin").has_value());
}

TEST(Url, EqualityComparesSerialisations) {
  EXPECT_EQ(*Url::parse("HTTPS://EXAMPLE.com"), *Url::parse("https://example.com/"));
  // The fragment is part of the serialisation, so it counts for == and needs the separate
  // comparison below to be ignored.
  EXPECT_FALSE(*Url::parse("https://example.com/#a") == *Url::parse("https://example.com/#b"));
  EXPECT_TRUE(Url::parse("https://example.com/#a")->equals_ignoring_fragment(*Url::parse("https://example.com/")));
}

TEST(Url, InvalidUtf8IsRepairedNotRejected) {
  // 0xFF cannot occur in UTF-8, and 0xC3 at the end lacks its second byte. Each becomes U+FFFD,
  // whose three bytes are encoded as %EF%BF%BD.
  auto url = Url::parse("https://example.com/\xFF?\xC3");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD");
}

// The path is kept as one serialised text; these are the edges of that:
// dot segments that climb past the root or a drive letter, a first segment
// that is empty, backslashes that split only special paths, and setters
// that rewrite the path or the parts before it.
TEST(Url, PathsThroughResolutionAndSetters) {
  struct Parse {
    const char* input;
    // Null when the input is parsed on its own.
    const char* base;
    const char* href;
  };
  // In "a/b/c/../.." against /x/y, the "y" is replaced and two segments are removed again, leaving
  // /x/a/ with its final slash. A drive letter is never removed by "..". The path //p of web+x is
  // written as /.//p, because without the "/." it would read back as a host named p.
  const Parse parses[] = {
      {"../../../x", "file:///C:/a/b", "file:///C:/x"},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"..", "file:///C:/", "file:///C:/"},
      {"file:///C|/..", nullptr, "file:///C:/"},
      {"file://C:/../x", nullptr, "file:///C:/x"},
      {"web+x:/..//p", nullptr, "web+x:/.//p"},
      {"a/b/c/../..", "https://h/x/y", "https://h/x/a/"},
      {"https://h/a/%2e%2E/b/%2E", nullptr, "https://h/b/"},
      {"./", "sc://h/a/b", "sc://h/a/"},
      {"sc:/a/.//", nullptr, "sc:/a//"},
      {"https://h/a\\b\\..\\c", nullptr, "https://h/a/c"},
      {"sc://h/a\\b/../c", nullptr, "sc://h/c"},
  };
  for (const auto& c : parses) {
    auto url = c.base ? Url::parse_with_base(c.input, c.base) : Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }

  struct Set {
    const char* url;
    void (Url::*setter)(std::string_view);
    const char* value;
    const char* href;
    const char* pathname;
  };
  // The web+x row shows why both texts are compared: the "/." guard appears in the href but not in
  // the pathname. An empty path stays empty for sc, while the https row that climbs to the root
  // still keeps its "/".
  const Set sets[] = {
      {"https://h/a/b?q", &Url::set_pathname, "x/./y/../z", "https://h/x/z?q", "/x/z"},
      {"web+x:/a", &Url::set_pathname, "//p", "web+x:/.//p", "//p"},
      {"file:///C:/a", &Url::set_pathname, "/../..", "file:///", "/"},
      {"file:///C:/a", &Url::set_pathname, "D|/b", "file:///D:/b", "/D:/b"},
      {"https://h/a", &Url::set_pathname, "%2e%2E/%2e", "https://h/", "/"},
      {"sc://h", &Url::set_pathname, "", "sc://h", ""},
      {"https://h/a/b", &Url::set_host, "other:81", "https://other:81/a/b", "/a/b"},
      {"sc:opaque path", &Url::set_search, "x", "sc:opaque path?x", "opaque path"},
  };
  for (const auto& c : sets) {
    // Setters change the URL in place, so each row parses a new one.
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    ((*url).*c.setter)(c.value);
    EXPECT_EQ(url->href(), c.href) << c.url << " <- " << c.value;
    EXPECT_EQ(url->pathname(), c.pathname) << c.url << " <- " << c.value;
  }
}

// The authority is read where it lies in the input, up to each "@" in
// turn, and the host from after the last one.
TEST(Url, CredentialsAndHostAroundEveryAtSign) {
  struct Case {
    const char* input;
    const char* username;
    const char* password;
    const char* host;
  };
  // Only the last "@" ends the credentials, and the first ":" among them starts the password. In
  // "a:b@c:d@e" the user is "a", the password "b@c:d" with both marks encoded, and the host "e".
  // Colons inside the brackets of an IPv6 address do not start a port.
  const Case cases[] = {
      {"http://a@b@c/", "a%40b", "", "c"},
      {"http://a:b@c:d@e/", "a", "b%40c%3Ad", "e"},
      {"http://:@h/", "", "", "h"},
      {"http://a:@h:8080/p", "a", "", "h:8080"},
      {"sc://u:p@[::1]:9/", "u", "p", "[::1]:9"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->username(), c.username) << c.input;
    EXPECT_EQ(url->password(), c.password) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
  }
}

TEST(Url, DomainToAsciiStrictness) {
  EXPECT_EQ(*domain_to_ascii("Bücher.example"), "xn--bcher-kva.example");
  EXPECT_EQ(*domain_to_ascii("a_b.example"), "a_b.example");
  // The second argument asks for the strict rules, under which the underscore accepted above is
  // refused.
  EXPECT_FALSE(domain_to_ascii("a_b.example", true).ok());
  // The last number of a short IPv4 form fills all remaining bytes: 0x7f gives 127 and 1 gives
  // 0.0.1.
  EXPECT_EQ(*parse_host("0x7f.1"), "127.0.0.1");
  EXPECT_EQ(*parse_host("[0:0::1]"), "[::1]");
  // With true the host is read as in the sc row of the first table, hence this message and not
  // "invalid domain character".
  EXPECT_EQ(parse_host("a b", true).error(), "invalid host character");
}

}  // namespace
}  // namespace quorvin
