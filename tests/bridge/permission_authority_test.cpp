/*
 * Checks how permission data becomes a decision about a page's call. Permission data and a config
 * go into PermissionAuthority::create, which refuses bad input before anything can be looked up.
 * The page address is then classified as local or remote, and that origin, with the command and
 * labels, selects the admitting grants, or nothing when the call is refused. Those grants in turn
 * name the scopes that scopes_for gathers. The tests share constants and builder functions but no
 * mutable state, so they can run in any order.
 */
#include "bridge/permission_authority.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

// Has no trailing slash. It is the service address in the config, the argument the shipped data is
// resolved with, and the remote pattern in the hand-built denial data, so changing it moves all
// three together.
constexpr const char* kService = "https://localhost:8443";

// Keeps the service address fixed while the frontend varies. A frontend elsewhere therefore turns
// pages of the service into remote callers without changing what the grants say.
AppConfig config_with_frontend(std::string frontend) {
  AppConfig config;
  config.service_url = kService;
  config.frontend_url = std::move(frontend);
  return config;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// The error text is evaluated and printed only when creation failed.
PermissionAuthority authority_for(const PermissionData& data, const AppConfig& config) {
  auto authority = PermissionAuthority::create(data, config);
  EXPECT_TRUE(authority.ok()) << authority.error();
  return std::move(*authority);
}

PermissionData shipped_data() {
  auto data = resolve_permission_data(kService);
  EXPECT_TRUE(data.ok()) << data.error();
  return std::move(*data);
}

// Denials are empty in the shipped data, so one is built by hand: a local
// grant for every label, overridden for remote pages of the service.
PermissionData data_with_denial() {
  // The command gets two grants, one without a remote pattern for local pages and one for the
  // service as a remote page. Without the second, a refusal of the remote service would prove
  // nothing about the denial.
  PermissionData data;
  data.grants["plugin:notification|notify"] = {GrantSpec{std::nullopt, {"*"}, {}, std::nullopt},
                                               GrantSpec{std::string(kService), {"*"}, {}, std::nullopt}};
  // The label list matches none of the windows used in the table, yet the row calling from "main"
  // still expects a refusal. This pins down that a denial takes effect through its origin,
  // whatever labels it lists.
  data.denials["plugin:notification|notify"] = {GrantSpec{std::string(kService), {"nothing-matches"}, {}, {}}};
  return data;
}

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(*parsed);
}

enum class Data { Shipped, WithDenial };

// One row of the lookup table: the setup, the call and the expected grants. The name in the first
// field goes into the failure trace, which is the only way to tell which row failed.
struct LookupCase {
  const char* what;
  Data data;
  const char* frontend;  // the frontend location the origin is classified by
  const char* command;
  const char* window;
  const char* origin;
  std::vector<bool> admitted_by_local;  // empty: refused; else one entry per admitting grant
};

const std::string kFrontend = std::string(kService) + "/";

TEST(PermissionAuthority, LookupTable) {
  // The pointer stays valid for all rows because the string it points into has static storage. A
  // temporary string here would leave the rows dangling.
  const char* front = kFrontend.c_str();
  const LookupCase cases[] = {
      {"local window query",
       Data::Shipped,
       front,
       "plugin:window|title",
       "main",
       "https://localhost:8443/inbox?x#y",
       {true}},
      {"window query from another origin",
       Data::Shipped,
       front,
       "plugin:window|title",
       "main",
       "https://elsewhere.test/",
       {}},
      {"unread badge from the service",
       Data::Shipped,
       front,
       "set_unread_badge",
       "main",
       "https://localhost:8443",
       {true}},
      {"notify over http", Data::Shipped, front, "plugin:notification|notify", "main", "http://localhost:8443/", {}},
      {"updater from the service", Data::Shipped, front, "plugin:updater|check", "main", "https://localhost:8443/", {}},
      {"updater from elsewhere", Data::Shipped, front, "plugin:updater|check", "main", "https://elsewhere.test/", {}},
      {"updater from shell content",
       Data::Shipped,
       front,
       "plugin:updater|check",
       "main",
       "quorvin-asset://localhost/",
       {}},
      {"deep link from the service",
       Data::Shipped,
       front,
       "plugin:deep-link|get_current",
       "main",
       "https://localhost:8443/",
       {}},
      {"deep link from elsewhere",
       Data::Shipped,
       front,
       "plugin:deep-link|get_current",
       "main",
       "https://elsewhere.test/",
       {}},
      {"open_url: local grant alone",
       Data::Shipped,
       front,
       "plugin:opener|open_url",
       "main",
       "https://localhost:8443/x",
       {true}},
      {"other window label, query",
       Data::Shipped,
       front,
       "plugin:window|title",
       "settings",
       "https://localhost:8443/",
       {}},
      {"other window label, badge", Data::Shipped, front, "set_unread_badge", "main-2", "https://localhost:8443/", {}},
      {"127.0.0.1 instead of localhost, query",
       Data::Shipped,
       front,
       "plugin:window|title",
       "main",
       "https://127.0.0.1:8443/",
       {}},
      {"127.0.0.1 instead of localhost, badge",
       Data::Shipped,
       front,
       "set_unread_badge",
       "main",
       "https://127.0.0.1:8443/",
       {}},
      {"ungranted window command",
       Data::Shipped,
       front,
       "plugin:window|set_title",
       "main",
       "https://localhost:8443/",
       {}},
      {"unknown command", Data::Shipped, front, "plugin:window|no_such", "main", "https://localhost:8443/", {}},
      {"shell content address is local",
       Data::Shipped,
       front,
       "plugin:window|title",
       "main",
       "quorvin-asset://localhost/index.html",
       {true}},
      // With the frontend elsewhere, pages of the service are remote and only
      // the remote grants can admit them.
      {"remote grant admits the service",
       Data::Shipped,
       "https://frontend.test/",
       "set_unread_badge",
       "main",
       "https://localhost:8443/some/path?q=1#frag",
       {false}},
      {"remote grant: other port",
       Data::Shipped,
       "https://frontend.test/",
       "set_unread_badge",
       "main",
       "https://localhost:8444/",
       {}},
      {"remote grant never covers local-only commands",
       Data::Shipped,
       "https://frontend.test/",
       "plugin:window|title",
       "main",
       "https://localhost:8443/",
       {}},
      {"remote grant, other window",
       Data::Shipped,
       "https://frontend.test/",
       "set_unread_badge",
       "other",
       "https://localhost:8443/",
       {}},
      {"denial overrides the remote grant",
       Data::WithDenial,
       "https://frontend.test/",
       "plugin:notification|notify",
       "main",
       "https://localhost:8443/",
       {}},
      {"denial does not touch local pages",
       Data::WithDenial,
       "https://frontend.test/",
       "plugin:notification|notify",
       "any",
       "https://frontend.test/",
       {true}},
  };

  // Both data sets are built once, and the rows choose between them by reference in the loop.
  const PermissionData shipped = shipped_data();
  const PermissionData with_denial = data_with_denial();
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for every row, since the frontend that decides what counts as local is fixed when
    // the authority is created.
    const PermissionAuthority authority =
        authority_for(c.data == Data::Shipped ? shipped : with_denial, config_with_frontend(c.frontend));
    // The origin has to come from this same authority, because another one with a different
    // frontend could classify the address differently.
    const CallerOrigin origin = authority.classify_origin(url(c.origin));
    auto grants = authority.lookup_for_webview(c.command, c.window, origin);
    // A refusal is an absent result, not an empty list of grants, so it is checked with has_value
    // and the row ends there.
    if (c.admitted_by_local.empty()) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    ASSERT_TRUE(grants.has_value());
    // Comparing the whole list checks the number of admitting grants as well as their kind. A
    // remote grant wrongly added for a local page would give {true, false} and fail.
    std::vector<bool> kinds;
    for (const Grant& grant : *grants) kinds.push_back(grant.is_local());
    EXPECT_EQ(kinds, c.admitted_by_local);
  }
}

TEST(PermissionAuthority, OpenUrlReadsCommandScopeOne) {
  // Uses the shipped data, so a change to the opener's grant, its scope number or its allowed
  // addresses has to be matched here.
  const PermissionAuthority authority = authority_for(shipped_data(), config_with_frontend(kFrontend));
  auto grants = authority.lookup_for_webview("plugin:opener|open_url", "main",
                                             authority.classify_origin(url("https://localhost:8443/")));
  ASSERT_TRUE(grants.has_value());
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ((*grants)[0].scope_id, std::optional<std::uint64_t>(1));
  // The second argument selects whose global scope is added after the scopes of the grants. The
  // exact comparison below thus also shows that the opener's global scope contributes nothing.
  ScopeValues scopes = authority.scopes_for(*grants, "opener");
  EXPECT_EQ(scopes.allow, nlohmann::json::parse(R"([{"url": "https://*"}, {"url": "http://*"}, {"url": "mailto:*"}])")
                              .get<std::vector<nlohmann::json>>());
  EXPECT_TRUE(scopes.deny.empty());
  EXPECT_TRUE(authority.app_acl());
}

TEST(PermissionAuthority, ScopesAreReadOnceThenTheGlobalScope) {
  PermissionData data;
  // All three window patterns match "ab": "a*", the literal "ab" and "?b". The first two share
  // scope 1 and the third has scope 2, so the lookup yields three grants but just two distinct
  // scopes.
  data.grants["plugin:fs|read"] = {GrantSpec{std::nullopt, {"a*"}, {}, 1}, GrantSpec{std::nullopt, {"ab"}, {}, 1},
                                   GrantSpec{std::nullopt, {"?b"}, {}, 2}};
  data.command_scopes[1] = ScopeLists{{nlohmann::json("one")}, {}};
  data.command_scopes[2] = ScopeLists{{nlohmann::json("two")}, {nlohmann::json("not-two")}};
  data.global_scopes["fs"] = ScopeLists{{nlohmann::json("global")}, {nlohmann::json("not-global")}};
  const PermissionAuthority authority = authority_for(data, config_with_frontend(kFrontend));
  auto grants = authority.lookup("plugin:fs|read", "ab", "", CallerOrigin::local());
  ASSERT_TRUE(grants.has_value());
  ASSERT_EQ(grants->size(), 3u);
  ScopeValues scopes = authority.scopes_for(*grants, "fs");
  // Scope 1 is named by two grants but "one" appears once. The order is that of the grants, 1 then
  // 2, with the global values last.
  EXPECT_EQ(scopes.allow, (std::vector<nlohmann::json>{"one", "two", "global"}));
  EXPECT_EQ(scopes.deny, (std::vector<nlohmann::json>{"not-two", "not-global"}));
  // No global scope is stored under "other", so "not-global" drops out and the command scopes
  // remain.
  EXPECT_TRUE(authority.scopes_for(*grants, "other").deny == (std::vector<nlohmann::json>{"not-two"}));
}

TEST(PermissionAuthority, WebviewLabelAloneCanAdmit) {
  PermissionData data;
  // The second list holds window patterns and the third web view patterns; a match in either one
  // admits the call. "[mn]ain" is a character class, which is why "nain" passes below.
  data.grants["plugin:x|y"] = {GrantSpec{std::nullopt, {"[mn]ain"}, {"panel-*"}, std::nullopt}};
  const PermissionAuthority authority = authority_for(data, config_with_frontend(kFrontend));
  EXPECT_TRUE(authority.lookup("plugin:x|y", "other", "panel-left", CallerOrigin::local()).has_value());
  EXPECT_TRUE(authority.lookup("plugin:x|y", "nain", "other", CallerOrigin::local()).has_value());
  // "panel-*" requires the hyphen, so plain "panel" fails, and "other" does not match the window
  // pattern either.
  EXPECT_FALSE(authority.lookup("plugin:x|y", "other", "panel", CallerOrigin::local()).has_value());
}

// A web view's call is looked up under its one label, as window and as web
// view alike: a grant naming the label in either list admits it.
TEST(PermissionAuthority, AWebviewsCallMatchesItsLabelAsWindowOrWebview) {
  PermissionData data;
  // Each command fills one list and leaves the other empty, so an admission shows which role the
  // label was matched in.
  data.grants["plugin:x|by-window"] = {GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
  data.grants["plugin:x|by-webview"] = {GrantSpec{std::nullopt, {}, {"main"}, std::nullopt}};
  const PermissionAuthority authority = authority_for(data, config_with_frontend(kFrontend));
  for (const char* command : {"plugin:x|by-window", "plugin:x|by-webview"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(authority.lookup_for_webview(command, "main", CallerOrigin::local()).has_value());
    EXPECT_FALSE(authority.lookup_for_webview(command, "other", CallerOrigin::local()).has_value());
  }
}

TEST(PermissionAuthority, OriginClassification) {
  struct Case {
    const char* frontend;
    const char* origin;
    bool local;
  };
  const Case cases[] = {
      {"https://localhost:8443/", "https://localhost:8443", true},
      {"https://localhost:8443/", "https://user:pw@localhost:8443/a/b?c#d", true},
      {"https://localhost:8443/", "https://LOCALHOST:8443/", true},
      {"https://localhost:8443/", "http://localhost:8443/", false},
      {"https://localhost:8443/", "https://localhost:8444/", false},
      {"https://localhost:8443/", "https://localhost/", false},
      {"https://localhost:8443/", "https://127.0.0.1:8443/", false},
      {"https://localhost:8443/", "quorvin-asset://localhost", true},
      {"https://localhost:8443/", "quorvin-asset://localhost:99/x", true},
      {"https://localhost:8443/", "quorvin-asset://elsewhere/", false},
      {"https://localhost:8443/", "about:blank", false},
      {"https://svc.test/", "https://svc.test:443/", true},
      {"https://svc.test:443/", "https://svc.test/", true},
  };
  for (const Case& c : cases) {
    auto classifier = OriginClassifier::create(c.frontend);
    ASSERT_TRUE(classifier.ok());
    CallerOrigin origin = classifier->classify(url(c.origin));
    EXPECT_EQ(origin.is_local(), c.local) << c.frontend << " " << c.origin;
    if (!c.local) {
      // Must stop the test on null, because the next line dereferences the pointer. That line
      // checks that a remote origin keeps the whole address, not just the part that was compared.
      ASSERT_NE(origin.remote_url(), nullptr);
      EXPECT_EQ(origin.remote_url()->href(), url(c.origin).href());
    }
  }
}

TEST(PermissionAuthority, PatternsThatDoNotCompileAreRefused) {
  PermissionData data;
  // The opening parenthesis has no partner, so the pattern cannot compile. One such grant makes
  // creation fail as a whole instead of being skipped.
  data.grants["set_unread_badge"] = {GrantSpec{std::string("https://localhost:8443/(unbalanced"), {"main"}, {}, {}}};
  auto authority = PermissionAuthority::create(data, config_with_frontend(kFrontend));
  ASSERT_FALSE(authority.ok());
  // Compares the start of the message only, up to the quoted pattern; the reason that follows is
  // left open.
  EXPECT_TRUE(authority.error().starts_with("invalid remote pattern `https://localhost:8443/(unbalanced`: "))
      << authority.error();

  // Replaces the broken pattern with a good one first, so that the failure expected next can come
  // only from the frontend address.
  data.grants["set_unread_badge"] = {GrantSpec{std::string("https://localhost:8443"), {"main"}, {}, {}}};
  auto bad_frontend = PermissionAuthority::create(data, config_with_frontend("not a url"));
  EXPECT_FALSE(bad_frontend.ok());
}

}  // namespace
}  // namespace quorvin
