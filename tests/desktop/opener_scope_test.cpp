/*
 * Checks the decision whether a URL or path may be opened, and the text given when it may not. The
 * cases hand opener_scope_allows a pair of entry lists, allowed first and denied second, with the
 * kind of target, its text and the application asked for, if there is one. A target passes when an
 * allowed entry of its kind matches both the text and the application, and no denied entry
 * matches. With no entries, nothing passes.
 */
#include "desktop/opener_scope.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using nlohmann::json;

// The scope the permission data gives `open_url`.
CommandScopes web_and_mail() {
  // The empty second list means that nothing is denied, and no entry has an `app`, so each works
  // for the default application alone.
  return {{json{{"url", "https://*"}}, json{{"url", "http://*"}}, json{{"url", "mailto:*"}}}, {}};
}

TEST(OpenerScope, UrlsAgainstTheApplicationsScope) {
  struct Case {
    std::string url;
    std::optional<std::string> with;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a/b?c#d", std::nullopt, true},
      {"http://example.com/", std::nullopt, true},
      {"mailto:someone@example.com", std::nullopt, true},
      {"tel:+123456", std::nullopt, false},
      {"HTTPS://example.com/", std::nullopt, false},  // case-sensitive
      {"file:///etc/passwd", std::nullopt, false},
      {"xhttps://example.com/", std::nullopt, false},           // the whole text must match
      {"https://example.com/", std::string("firefox"), false},  // default rule: no application
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opener_scope_allows(web_and_mail(), OpenTarget::Url, c.url, c.with), c.allowed) << c.url;
  }
}

// The `app` of an entry decides what `with` may be: left out, only no application at all; true,
// anything; false, nothing; a name, exactly that name, so that leaving the choice to the system is
// refused as well.
TEST(OpenerScope, ApplicationRules) {
  struct Case {
    json app;  // null: the default rule
    std::optional<std::string> with;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt, true},
      {nullptr, std::string("x"), false},
      {true, std::nullopt, true},
      {true, std::string("x"), true},
      {false, std::nullopt, false},
      {false, std::string("x"), false},
      {"firefox", std::string("firefox"), true},
      {"firefox", std::string("chromium"), false},
      {"firefox", std::nullopt, false},
  };
  for (const auto& c : cases) {
    json entry = {{"url", "https://*"}};
    // The key is left out rather than set to null, because it is the missing key that the default
    // rule is about.
    if (!c.app.is_null()) entry["app"] = c.app;
    CommandScopes scopes{{entry}, {}};
    EXPECT_EQ(opener_scope_allows(scopes, OpenTarget::Url, "https://a/", c.with), c.allowed)
        << entry.dump() << " with " << c.with.value_or("(none)");
  }
}

TEST(OpenerScope, DenyWinsAndKindsStayApart) {
  CommandScopes scopes{{json{{"url", "https://*"}}, json{{"path", "/home/*"}}},
                       {json{{"url", "https://evil.example/*"}}, json{{"path", "/home/*/.ssh/*"}}}};
  EXPECT_TRUE(opener_scope_allows(scopes, OpenTarget::Url, "https://good.example/x", std::nullopt));
  EXPECT_FALSE(opener_scope_allows(scopes, OpenTarget::Url, "https://evil.example/x", std::nullopt));
  // `*` crosses "/" (no FNM_PATHNAME).
  EXPECT_TRUE(opener_scope_allows(scopes, OpenTarget::Path, "/home/a/b/c.txt", std::nullopt));
  EXPECT_FALSE(opener_scope_allows(scopes, OpenTarget::Path, "/home/a/.ssh/id", std::nullopt));
  // A path entry never matches a URL, nor a URL entry a path.
  EXPECT_FALSE(opener_scope_allows(scopes, OpenTarget::Url, "/home/a/b", std::nullopt));
  EXPECT_FALSE(opener_scope_allows(scopes, OpenTarget::Path, "https://good.example/x", std::nullopt));
  // Values of an unknown shape match nothing.
  EXPECT_FALSE(
      opener_scope_allows({{json("https://*"), json{{"url", 5}}}, {}}, OpenTarget::Url, "https://a", std::nullopt));
  EXPECT_FALSE(opener_scope_allows({}, OpenTarget::Url, "https://a", std::nullopt));
}

TEST(OpenerScope, RefusalTexts) {
  EXPECT_EQ(opener_refusal(OpenTarget::Url, "tel:1", std::nullopt), "Not allowed to open url tel:1");
  EXPECT_EQ(opener_refusal(OpenTarget::Url, "https://a/", std::string("Safari")),
            "Not allowed to open url https://a/ with Safari");
  EXPECT_EQ(opener_refusal(OpenTarget::Path, "/tmp/x", std::string("gedit")),
            "Not allowed to open path /tmp/x with gedit");
}

}  // namespace
}  // namespace quorvin
