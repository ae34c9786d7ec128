/*
 * Resolves permission catalogues and capability lists into the tables of granted and denied
 * commands, and checks the result. The shipped data is resolved once and shared, read-only, by the
 * tests of its sizes, its scope and a sample of its grants; one more test reads the same grants
 * through the compiled context. The later tests pass small hand-written JSON texts to the resolver
 * and check how sets, denials and scopes come out, or which error text a faulty entry gives.
 */
#include "config/permission_data.h"

#include <gtest/gtest.h>

#include "config/compiled_context.h"
#include "config/deployer.h"

namespace quorvin {
namespace {

// Goes into the resolver and is expected back unchanged as the remote pattern of the shipped
// grants, so both sides of those comparisons follow this one value.
constexpr const char* kService = "https://localhost:8443";

// Resolved on the first call and kept for the whole process. If that fails, the test that called
// first records the error and the data stays empty, so later callers fail on their own checks.
const PermissionData& shipped() {
  static const PermissionData data = [] {
    auto resolved = resolve_permission_data(kService);
    EXPECT_TRUE(resolved.ok()) << resolved.error();
    return resolved.ok() ? std::move(*resolved) : PermissionData{};
  }();
  return data;
}

// The values stand for remote pattern, window patterns, web view patterns and scope id, in that
// order. Having no remote pattern is what makes a grant one for local pages.
GrantSpec local_main(std::optional<std::uint64_t> scope = std::nullopt) { return {std::nullopt, {"main"}, {}, scope}; }
GrantSpec remote_main(std::optional<std::uint64_t> scope = std::nullopt) {
  return {std::string(kService), {"main"}, {}, scope};
}

// Vectors compare element by element, so a test using this also checks the order of the values.
// Malformed text throws from the parser.
std::vector<nlohmann::json> values(const char* json_array) {
  return nlohmann::json::parse(json_array).get<std::vector<nlohmann::json>>();
}

TEST(PermissionData, ShippedTablesHaveTheirSizes) {
  const PermissionData& data = shipped();
  std::size_t grants = 0;
  std::size_t with_two = 0;
  // A command has either one local grant or a local grant followed by a remote one. The position
  // counts, because the entries are compared by index.
  for (const auto& [command, list] : data.grants) {
    grants += list.size();
    if (list.size() == 2) {
      ++with_two;
      // The scope id comes from the entry itself, so any scope passes here; the next check then
      // demands that the remote grant has the same one.
      EXPECT_EQ(list[0], local_main(list[0].scope_id)) << command;
      EXPECT_EQ(list[1], remote_main(list[0].scope_id)) << command;
    } else {
      // Ends the test on an empty list, since the next line reads element 0. A command with a
      // single grant must also have no scope.
      ASSERT_EQ(list.size(), 1u) << command;
      EXPECT_EQ(list[0], local_main()) << command;
    }
  }
  EXPECT_EQ(data.grants.size(), 111u);
  // Follows from the other two counts: 111 - 19 = 92 commands with one grant, and 92 + 2 * 19 =
  // 130.
  EXPECT_EQ(grants, 130u);
  EXPECT_EQ(with_two, 19u);
  EXPECT_TRUE(data.denials.empty());
  EXPECT_TRUE(data.global_scopes.empty());
  EXPECT_TRUE(data.app_acl);
}

TEST(PermissionData, CommandScopeOneHoldsTheOpenerValuesInOrder) {
  const PermissionData& data = shipped();
  // The key 1 read below is the scope id that both "plugin:opener|open_url" grants carry in the
  // sample test.
  ASSERT_EQ(data.command_scopes.size(), 1u);
  const ScopeLists& scope = data.command_scopes.at(1);
  EXPECT_EQ(scope.allow, values(R"([{"url": "https://*"}, {"url": "http://*"}, {"url": "mailto:*"}])"));
  EXPECT_TRUE(scope.deny.empty());
}

TEST(PermissionData, SampleOfGrants) {
  const PermissionData& data = shipped();
  struct Expected {
    const char* command;
    std::vector<GrantSpec> grants;
  };
  const Expected table[] = {
      {"plugin:window|title", {local_main()}},
      {"plugin:window|internal_toggle_maximize", {local_main()}},
      {"plugin:app|shell_version", {local_main()}},
      {"plugin:path|resolve_directory", {local_main()}},
      {"plugin:resources|close", {local_main()}},
      {"plugin:webview|internal_toggle_devtools", {local_main()}},
      {"plugin:menu|set_as_help_menu_for_nsapp", {local_main()}},
      {"plugin:tray|set_show_menu_on_left_click", {local_main()}},
      {"plugin:event|emit_to", {local_main()}},
      {"plugin:notification|notify", {local_main(), remote_main()}},
      {"plugin:notification|permission_state", {local_main(), remote_main()}},
      {"plugin:opener|open_url", {local_main(1), remote_main(1)}},
      {"plugin:window|request_user_attention", {local_main(), remote_main()}},
      {"set_unread_badge", {local_main(), remote_main()}},
  };
  for (const Expected& expected : table) {
    auto found = data.grants.find(expected.command);
    // Stops before the iterator is dereferenced when a command is missing.
    ASSERT_NE(found, data.grants.end()) << expected.command;
    EXPECT_EQ(found->second, expected.grants) << expected.command;
  }
  // The last three are other spellings of commands that are granted. They must find nothing,
  // because a command is stored only under the key that command_string builds for it.
  for (const char* refused :
       {"plugin:window|set_title", "plugin:webview|set_webview_zoom", "plugin:opener|open_path",
        "plugin:opener|reveal_item_in_dir", "plugin:deep-link|get_current", "plugin:updater|check",
        "plugin:app|app_hide", "plugin:core:window|title", "plugin:__app-acl__|set_unread_badge", "title"}) {
    EXPECT_FALSE(data.grants.contains(refused)) << refused;
  }
}

TEST(PermissionData, CompiledContextCarriesTheServiceAddress) {
  auto context = make_compiled_context();
  ASSERT_TRUE(context.ok()) << context.error();
  const auto& grants = context->permissions.grants.at("set_unread_badge");
  // Guards the index below: the local grant is at 0 and the remote one at 1.
  ASSERT_EQ(grants.size(), 2u);
  // Compared with the deployer's constant and not with kService, because make_compiled_context
  // takes no address from the test.
  EXPECT_EQ(grants[1].remote_pattern, std::string(deployer::kServiceUrl));
}

// Three kinds of key: a "core:" prefix is dropped, another plugin name is kept as it is, and a
// command of "__app-acl__" stands alone with no "plugin:" part.
TEST(PermissionData, CommandStrings) {
  EXPECT_EQ(command_string("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(command_string("deep-link", "get_current"), "plugin:deep-link|get_current");
  EXPECT_EQ(command_string("__app-acl__", "set_unread_badge"), "set_unread_badge");
}

// Small hand-written data sets: how the resolver reads deny permissions,
// scopes of their own, nested sets and faults.
constexpr const char* kCatalogues = R"({"catalogues": {
  "__app-acl__": {"commands": ["ping"]},
  "core": {"commands": [], "default": ["core:window:default"]},
  "core:window": {"commands": ["title", "set_title"], "default": ["allow-title"]},
  "fs": {"commands": ["read"], "permissions": [
    {"identifier": "home", "allow": [{"path": "$HOME/*"}]},
    {"identifier": "read-logs", "commands": {"allow": ["read"]}, "allow": [{"path": "/var/log/*"}]}
  ]}
}})";

// The catalogue defines neither "allow-title" nor "deny-set-title". Both names come from its
// command list, with "_" written as "-", so "set_title" is denied by "deny-set-title".
TEST(PermissionData, ResolvesDenialsScopesAndSets) {
  constexpr const char* capabilities = R"({"capabilities": [
    {"identifier": "a", "local": true, "remote": {"urls": ["{service_url}/app/*"]}, "windows": ["w*"],
     "webviews": ["v"], "permissions": ["core:default", "core:window:deny-set-title", "fs:home",
       {"identifier": "fs:read-logs", "deny": [{"path": "/var/log/secret"}]}, "allow-ping"]}
  ]})";
  auto data = resolve_permission_data(kCatalogues, capabilities, "https://svc.test/");
  ASSERT_TRUE(data.ok()) << data.error();
  const GrantSpec local{std::nullopt, {"w*"}, {"v"}, std::nullopt};
  const GrantSpec remote{std::string("https://svc.test/app/*"), {"w*"}, {"v"}, std::nullopt};
  // Reached through nested sets: "core:default" leads to "core:window:default", which leads to
  // "allow-title". The capability covers local and remote pages, so each command gets two grants.
  EXPECT_EQ(data->grants.at("plugin:window|title"), (std::vector<GrantSpec>{local, remote}));
  EXPECT_EQ(data->denials.at("plugin:window|set_title"), (std::vector<GrantSpec>{local, remote}));
  EXPECT_FALSE(data->grants.contains("plugin:window|set_title"));
  EXPECT_EQ(data->grants.at("ping"), (std::vector<GrantSpec>{local, remote}));

  const auto& read = data->grants.at("plugin:fs|read");
  ASSERT_EQ(read.size(), 2u);
  // The scope joins two sources: the allowed path comes from the permission in the catalogue, the
  // denied path from the capability's own entry.
  ASSERT_EQ(read[0].scope_id, std::optional<std::uint64_t>(1));
  EXPECT_EQ(data->command_scopes.at(1).allow, values(R"([{"path": "/var/log/*"}])"));
  EXPECT_EQ(data->command_scopes.at(1).deny, values(R"([{"path": "/var/log/secret"}])"));
  // "home" names no command, so its values go to the "fs" catalogue as a whole and get no scope
  // id.
  EXPECT_EQ(data->global_scopes.at("fs").allow, values(R"([{"path": "$HOME/*"}])"));
}

TEST(PermissionData, FaultsNameTheEntry) {
  struct Case {
    const char* capabilities;
    const char* error;
  };
  const Case cases[] = {
      {R"({"capabilities": [{"identifier": "a", "local": true, "windows": ["main"],
          "permissions": ["core:window:allow-nothing"]}]})",
       "permission data: unknown permission `core:window:allow-nothing`"},
      {R"({"capabilities": [{"identifier": "a", "local": true, "windows": ["main"], "permissions": ["nope:x"]}]})",
       "permission data: unknown catalogue `nope` in `nope:x`"},
      {R"({"capabilities": [{"identifier": "a", "windows": ["main"], "permissions": []}]})",
       "permission data: capability `a` covers neither local nor remote pages"},
      {R"({"capabilities": [{"identifier": "a", "local": true, "permissions": []}]})",
       "permission data: capability `a` names no window or web view"},
      {R"({"capabilities": [{"identifier": "a", "local": "yes", "windows": ["main"], "permissions": []}]})", nullptr},
      {"[", "permission data: the capability file is not a JSON object"},
  };
  for (const Case& c : cases) {
    auto data = resolve_permission_data(kCatalogues, c.capabilities, kService);
    ASSERT_FALSE(data.ok()) << c.capabilities;
    // A null text means that only the refusal is checked, as for "local" given as a string where a
    // boolean belongs.
    if (c.error) {
      EXPECT_EQ(data.error(), c.error);
    }
  }
}

// The set lists itself, so following it would never end. The limit on nesting depth stops it, and
// the error names the set.
TEST(PermissionData, NestedSetCycleIsRefused) {
  constexpr const char* catalogues = R"({"catalogues": {"a": {"commands": [], "default": ["a:default"]}}})";
  constexpr const char* capabilities =
      R"({"capabilities": [{"identifier": "c", "local": true, "windows": ["main"], "permissions": ["a:default"]}]})";
  auto data = resolve_permission_data(catalogues, capabilities, kService);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error(), "permission data: permission sets nest too deeply at `a:default`");
}

}  // namespace
}  // namespace quorvin
