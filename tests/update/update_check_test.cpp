/*
 * Runs update checks against loopback HTTPS servers and compares each outcome with what the
 * scripted answers should lead to. A table of cases lists endpoints with the expected version,
 * error text and request paths, and one loop turns each row into a fresh server, an updater and a
 * single check() call. The other tests look at the request as sent, the record handed back,
 * redirects, and settings that fail before a request reaches the server. Answers have to be
 * registered before check() runs, because the server replies 404 to a path it does not know;
 * request logs are read after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "check_test_support.h"
#include "update/check/updater.h"
#include "update_server_fixture.h"

namespace quorvin::testing {
namespace {

// Compared as a whole, so the order of the two keys counts: the one ending in the bundle type
// comes first and the plain one is the fallback.
const char* kNoPlatform =
    "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
    "`platforms` object";

// One endpoint of a case: a path on the loopback server and its answer, or
// an address where nothing listens.
struct Endpoint {
  // Also the key the answer is registered under, so it has to equal the path the server sees.
  std::string path;
  ScriptedAnswer answer;
  // Makes EdgeCases point the URL at a closed port and register no answer, so this endpoint can
  // never appear in paths_seen.
  bool unreachable = false;
};

// The content type is JSON whatever the body holds, so the HTML row fails on its body and not on a
// declared type. With an empty body the server sends neither body nor content type.
Endpoint serve(const std::string& path, int status, std::string body = "") {
  return Endpoint{path, ScriptedAnswer{status, std::move(body), "application/json", {}, false}, false};
}
Endpoint unreachable() { return Endpoint{"/down", {}, true}; }

// Each member has a default, so a row names only what matters to it. Designated initializers must
// follow the order of declaration, so moving a member here can stop the rows from compiling.
struct CheckCase {
  const char* name = "";
  std::vector<Endpoint> endpoints = {};
  // Lies between the 0.9.0 and the 2.0.0 that rows offer, so a row can choose "older" or "newer"
  // through its manifest alone.
  std::string current_version = "1.0.0";
  std::optional<std::string> target = {};
  // Swaps in any_difference_is_update() as the comparator; when false, the updater keeps its own
  // rule.
  bool allow_downgrades = false;
  // At most one of these describes the outcome; none means "no update".
  std::optional<std::string> update_to = {};
  // When this or error_prefix is set the check has to fail, and update_to and download_url are not
  // looked at.
  std::optional<std::string> error = {};         // exact message
  std::optional<std::string> error_prefix = {};  // for messages worded by a library
  // Compared only in rows that also set update_to.
  std::optional<std::string> download_url = {};  // the package chosen
  // Compared for failures too. Left empty, it asserts that the case's server received no request
  // at all.
  std::vector<std::string> paths_seen = {};      // in order; an unlisted endpoint was never contacted
};

// The rows pin down which answers let the check move on. After an unreachable address, an invalid
// manifest or a 500 the next endpoint is tried; a 204 or a body that does not decode as JSON ends
// the check there. If no endpoint succeeds, a 404 does not replace an earlier error:
// {"version":"2.0.0"} followed by a 404 still reports the missing `url`.
std::vector<CheckCase> check_cases() {
  // Served by the second endpoint in rows that must stop at the first, so a check that wrongly
  // went on would find an update and fail the row.
  const std::string valid = static_manifest("2.0.0");
  return {
      {.name = "unreachable first endpoint is forgotten once the second answers",
       .endpoints = {unreachable(), serve("/b", 200, valid)},
       .update_to = "2.0.0",
       .download_url = "https://127.0.0.1/app.tar.gz",
       .paths_seen = {"/b"}},
      {.name = "invalid manifest then 404 fails with the manifest's error",
       .endpoints = {serve("/a", 200, R"({"version":"2.0.0"})"), serve("/b", 404)},
       .error = "the `url` field was not set on the updater response",
       .paths_seen = {"/a", "/b"}},
      {.name = "invalid manifest then a valid one succeeds",
       .endpoints = {serve("/a", 200, R"({"version":"two"})"), serve("/b", 200, valid)},
       .update_to = "2.0.0",
       .paths_seen = {"/a", "/b"}},
      {.name = "204 ends the check without contacting later endpoints",
       .endpoints = {serve("/a", 204), serve("/b", 200, valid)},
       .paths_seen = {"/a"}},
      {.name = "every endpoint answering 500",
       .endpoints = {serve("/a", 500, "{}"), serve("/b", 500)},
       .error = "Could not fetch a valid release JSON from the remote",
       .paths_seen = {"/a", "/b"}},
      {.name = "a body that is not JSON ends the check at once",
       .endpoints = {serve("/a", 200, "<html>busy</html>"), serve("/b", 200, valid)},
       .error_prefix = "error decoding response body: ",
       .paths_seen = {"/a"}},
      {.name = "a body nested past the limit ends the check with its text",
       .endpoints = {serve("/a", 200,
                           R"({"version":"2.0.0","url":"https://127.0.0.1/d","signature":"s","x":)" +
                               std::string(100000, '[') + std::string(100000, ']') + "}"),
                     serve("/b", 200, valid)},
       .error = "error decoding response body: JSON nested deeper than 512 levels",
       .paths_seen = {"/a"}},
      {.name = "unreachable only: the transport error is reported",
       .endpoints = {unreachable()},
       .error_prefix = "error sending request for url (https://127.0.0.1:"},
      {.name = "404 after an unreachable endpoint keeps the transport error",
       .endpoints = {unreachable(), serve("/b", 404)},
       .error_prefix = "error sending request for url (https://127.0.0.1:",
       .paths_seen = {"/b"}},
      {.name = "leading v is removed",
       .endpoints = {serve("/a", 200, static_manifest("v2.0.0"))},
       .update_to = "2.0.0",
       .paths_seen = {"/a"}},
      {.name = "name is read as the version",
       .endpoints = {serve("/a", 200, R"({"name":"2.0.0","url":"https://127.0.0.1/d.tar.gz","signature":"s"})")},
       .update_to = "2.0.0",
       .download_url = "https://127.0.0.1/d.tar.gz",
       .paths_seen = {"/a"}},
      {.name = "version and name together are one member given twice",
       .endpoints = {serve("/a", 200,
                           R"({"version":"2.0.0","name":"2.0.0","url":"https://127.0.0.1/d","signature":"s"})")},
       .error = "duplicate field `version`",
       .paths_seen = {"/a"}},
      {.name = "a member given twice inside a platform entry",
       .endpoints = {serve(
           "/a", 200,
           R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/x","signature":"s","signature":"t"}}})")},
       .error = "duplicate field `signature`",
       .paths_seen = {"/a"}},
      {.name = "only another platform's key fails even when not newer",
       .endpoints = {serve(
           "/a", 200,
           R"({"version":"0.9.0","platforms":{"linux-aarch64":{"url":"https://127.0.0.1/x","signature":"s"}}})")},
       .error = kNoPlatform,
       .paths_seen = {"/a"}},
      {.name = "the plain key is the fallback",
       .endpoints = {serve(
           "/a", 200,
           R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/plain","signature":"s"}}})")},
       .update_to = "2.0.0",
       .download_url = "https://127.0.0.1/plain",
       .paths_seen = {"/a"}},
      {.name = "a target override is the only key",
       .endpoints = {serve(
           "/a", 200,
           R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/plain","signature":"s"}}})")},
       .target = "custom",
       .error = "the platform `custom` was not found in the response `platforms` object",
       .paths_seen = {"/a"}},
      {.name = "a target override present in platforms",
       .endpoints = {serve(
           "/a", 200,
           R"({"version":"2.0.0","platforms":{"custom":{"url":"https://127.0.0.1/custom","signature":"s"},"linux-x86_64-app":{"url":"https://127.0.0.1/app","signature":"s"}}})")},
       .target = "custom",
       .update_to = "2.0.0",
       .download_url = "https://127.0.0.1/custom",
       .paths_seen = {"/a"}},
      {.name = "dynamic shape without signature",
       .endpoints = {serve("/a", 200, R"({"version":"2.0.0","url":"https://127.0.0.1/d"})")},
       .error = "the `signature` field was not set on the updater response",
       .paths_seen = {"/a"}},
      {.name = "dynamic shape without url or signature",
       .endpoints = {serve("/a", 200, R"({"version":"2.0.0"})")},
       .error = "the `url` field was not set on the updater response",
       .paths_seen = {"/a"}},
      {.name = "pub_date without a time",
       .endpoints = {serve(
           "/a", 200, R"({"version":"2.0.0","pub_date":"2024-05-01","url":"https://127.0.0.1/d","signature":"s"})")},
       .error = "invalid value for `pub_date`: input ends after the date; expected 'T' and a time",
       .paths_seen = {"/a"}},
      {.name = "a version that does not parse",
       .endpoints = {serve("/a", 200, R"({"version":"2.0","url":"https://127.0.0.1/d","signature":"s"})")},
       .error = "unexpected end of input after minor version number",
       .paths_seen = {"/a"}},
      {.name = "the running version is not an update",
       .endpoints = {serve("/a", 200, static_manifest("1.0.0"))},
       .paths_seen = {"/a"}},
      {.name = "an older version is not an update",
       .endpoints = {serve("/a", 200, static_manifest("0.9.0"))},
       .paths_seen = {"/a"}},
      {.name = "a pre-release of the running version is not an update",
       .endpoints = {serve("/a", 200, static_manifest("1.0.0-beta.1"))},
       .paths_seen = {"/a"}},
      {.name = "newer build metadata is an update",
       .endpoints = {serve("/a", 200, static_manifest("1.0.0+2"))},
       .current_version = "1.0.0+1",
       .update_to = "1.0.0+2",
       .paths_seen = {"/a"}},
      {.name = "allowing downgrades offers an older release",
       .endpoints = {serve("/a", 200, static_manifest("0.9.0"))},
       .allow_downgrades = true,
       .update_to = "0.9.0",
       .paths_seen = {"/a"}},
      {.name = "allowing downgrades still skips the running version",
       .endpoints = {serve("/a", 200, static_manifest("1.0.0"))},
       .allow_downgrades = true,
       .paths_seen = {"/a"}},
  };
}

// The server is built anew for each test, so its request log starts empty. EdgeCases does not use
// it and makes one per row instead.
class UpdateCheck : public ::testing::Test {
 protected:
  UpdateServer server;
};

// A failed ASSERT_ leaves the whole test, so the rows after it do not run; a failed EXPECT_ lets
// the loop go on.
TEST_F(UpdateCheck, EdgeCases) {
  for (const auto& c : check_cases()) {
    // Names the row in each failure message; the line number alone is the same for all rows.
    SCOPED_TRACE(c.name);
    UpdateServer case_server;  // a fresh one per case, so that its request log is the case's own
    // Filled in the row's order, which is the order in which the check tries them.
    std::vector<std::string> endpoints;
    // The case's server is already listening at this point, so the system picks a different port
    // for this one.
    const int closed_port = closed_loopback_port();
    for (const auto& endpoint : c.endpoints) {
      if (endpoint.unreachable) {
        endpoints.push_back("https://127.0.0.1:" + std::to_string(closed_port) + endpoint.path);
      } else {
        case_server.answer(endpoint.path, endpoint.answer);
        endpoints.push_back(case_server.url(endpoint.path));
      }
    }
    UpdaterOptions options;
    options.target = c.target;
    // Left unset otherwise, which keeps the updater's own rule: the rows offering 1.0.0 or 0.9.0
    // to a running 1.0.0 then expect no update.
    if (c.allow_downgrades) options.version_comparator = any_difference_is_update();
    auto updater = make_test_updater(endpoints, options, c.current_version);
    ASSERT_TRUE(updater.ok()) << updater.error();

    // There are three outcomes: an error, a success holding an update, and a success holding
    // nothing. A row that sets none of the outcome fields expects the last.
    auto result = updater->check();
    if (c.error || c.error_prefix) {
      ASSERT_FALSE(result.ok());
      if (c.error) {
        EXPECT_EQ(result.error(), *c.error);
      }
      if (c.error_prefix) {
        EXPECT_TRUE(result.error().starts_with(*c.error_prefix)) << result.error();
      }
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      if (c.update_to) {
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->version, *c.update_to);
        if (c.download_url) {
          EXPECT_EQ((*result)->download_url, *c.download_url);
        }
      } else {
        EXPECT_FALSE(result->has_value());
      }
    }
    // Catches a check that reached the right result but contacted an endpoint too many, or in the
    // wrong order.
    EXPECT_EQ(case_server.paths_seen(), c.paths_seen);
  }
}

// The request itself: placeholders replaced in path and query, the version's
// "+" encoded, the updater named, extra headers sent, Accept defaulted.
TEST_F(UpdateCheck, RequestCarriesReplacedPlaceholdersAndHeaders) {
  // The server hands handlers the path with "%2B" decoded; the query stays
  // as sent, which is where a "+" would otherwise turn into a space.
  server.answer("/linux/x86_64/app/1.0.0+7", {200, static_manifest("2.0.0")});
  UpdaterOptions options;
  options.headers = {{"X-Release-Channel", "beta"}};
  // The first placeholder is written percent-encoded and the others with plain braces; both
  // spellings have to be replaced.
  auto updater = make_test_updater(
      {server.url(
          "/%7B%7Btarget%7D%7D/{{arch}}/{{bundle_type}}/{{current_version}}?v={{current_version}}&t={{target}}")},
      options, "1.0.0+7");
  ASSERT_TRUE(updater.ok()) << updater.error();
  auto result = updater->check();
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());

  auto requests = server.requests();
  // The check makes a single request, and the index below relies on there being one.
  ASSERT_EQ(requests.size(), 1u);
  const SeenRequest& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/linux/x86_64/app/1.0.0+7");
  // The "+" of 1.0.0+7 arrives as %2B, and the target without an override is the bare "linux", not
  // the "linux-x86_64" used as a platform key.
  EXPECT_EQ(request.query, "v=1.0.0%2B7&t=linux");
  // Comparing the whole list also fails if the header is sent twice.
  EXPECT_EQ(request.header_values("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(request.header_values("X-Release-Channel"), std::vector<std::string>{"beta"});
  auto agent = request.header_values("User-Agent");
  ASSERT_EQ(agent.size(), 1u);
  EXPECT_TRUE(agent[0].starts_with("quorvin-updater/")) << agent[0];
}

// The header is given in lower case and looked up as "Accept". The lookup ignores case, so a
// single value shows that the default was not added beside it.
TEST_F(UpdateCheck, AcceptHeaderGivenIsSentUnchangedAndAlone) {
  server.answer("/m", {200, static_manifest("2.0.0")});
  UpdaterOptions options;
  options.headers = {{"accept", "application/vnd.quorvin+json"}};
  auto updater = make_test_updater({server.url("/m")}, options);
  ASSERT_TRUE(updater.ok());
  ASSERT_TRUE(updater->check().ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header_values("Accept"), std::vector<std::string>{"application/vnd.quorvin+json"});
}

// Only /custom has an answer, so any other replacement would meet a 404 and fail the check. The
// manifest carries its url and signature at the top level, which leaves platform keys out of this
// test.
TEST_F(UpdateCheck, TargetOverrideFillsTheTargetPlaceholder) {
  server.answer("/custom", {200, R"({"version":"2.0.0","url":"https://127.0.0.1/d","signature":"s"})"});
  UpdaterOptions options;
  options.target = "custom";
  auto updater = make_test_updater({server.url("/{{target}}")}, options);
  ASSERT_TRUE(updater.ok());
  auto result = updater->check();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->has_value());
  EXPECT_EQ(server.paths_seen(), std::vector<std::string>{"/custom"});
}

// Everything the update record carries over from the manifest and the
// updater.
TEST_F(UpdateCheck, UpdateRecordIsFilledFromManifestAndUpdater) {
  // Has a leading v, a pre-release part and build metadata: the record must drop the v and keep
  // the rest. 2.1.0-rc.1 still counts as newer than the running 2.0.0, since a pre-release ranks
  // below its own release only.
  const std::string manifest = static_manifest("v2.1.0-rc.1+b5");
  server.answer("/m", {200, manifest});
  UpdaterOptions options;
  options.headers = {{"X-Token", "t"}};
  options.timeout = std::chrono::milliseconds(30000);
  options.no_proxy = true;
  UpdaterSettings settings;
  // Only one of the two certificate options is turned on, so a record that confused them would
  // fail the pair of checks below.
  settings.dangerous_accept_invalid_hostnames = true;
  auto updater = make_test_updater({server.url("/m")}, options, "2.0.0", settings);
  ASSERT_TRUE(updater.ok());
  auto result = updater->check();
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  // The first star unwraps the result and the second the optional inside it; the reference is good
  // for as long as `result` lives.
  const UpdateRecord& record = **result;
  EXPECT_EQ(record.current_version, "2.0.0");
  EXPECT_EQ(record.version, "2.1.0-rc.1+b5");
  ASSERT_TRUE(record.date.has_value());
  EXPECT_EQ(*format_rfc3339(*record.date), "2024-05-01T12:00:00Z");
  EXPECT_EQ(record.body, "Fixes");
  EXPECT_EQ(record.download_url, "https://127.0.0.1/app.tar.gz");
  EXPECT_EQ(record.signature, "sig-app");
  // The whole manifest as it was sent, with the v still in its version, not one rebuilt from the
  // cleaned fields.
  EXPECT_EQ(record.raw_json, nlohmann::ordered_json::parse(manifest));
  // Holds just the header the caller gave; the default Accept and the User-Agent of the request
  // are not recorded. download_package() takes its request settings from this part of the record.
  EXPECT_EQ(record.request.headers, (HttpHeaders{{"X-Token", "t"}}));
  EXPECT_EQ(record.request.timeout, std::chrono::milliseconds(30000));
  EXPECT_TRUE(record.request.no_proxy);
  EXPECT_TRUE(record.request.accept_invalid_hostnames);
  EXPECT_FALSE(record.request.accept_invalid_certs);
  EXPECT_EQ(record.settings.pubkey, "unused");
  EXPECT_EQ(record.install_root, "/opt/quorvin");
}

// Redirects are followed up to ten times; the eleventh is refused as a
// failure of the request, so the check reports it.
TEST_F(UpdateCheck, FollowsAtMostTenRedirects) {
  // Both runs log eleven requests. With 10, /hop/0 to /hop/9 redirect and /hop/10 serves the
  // manifest; with 11, /hop/10 redirects as well and /hop/11 is never asked for.
  for (int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    UpdateServer hops;
    // Installed after construction because the Location headers need the port the server was
    // given.
    hops.answer_with([&hops, redirects](const SeenRequest& request) {
      // Skips the five characters of "/hop/", so "/hop/7" gives 7.
      int hop = std::atoi(request.path.substr(5).c_str());  // "/hop/N"
      if (hop < redirects) {
        return ScriptedAnswer{302, "", "", {{"Location", hops.url("/hop/" + std::to_string(hop + 1))}}, false};
      }
      return ScriptedAnswer{200, static_manifest("2.0.0")};
    });
    auto updater = make_test_updater({hops.url("/hop/0")});
    ASSERT_TRUE(updater.ok());
    auto result = updater->check();
    if (redirects == 10) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(result->has_value());
      EXPECT_EQ(hops.requests().size(), 11u);
    } else {
      ASSERT_FALSE(result.ok());
      // The message names the URL the check started from, not the redirect that was refused.
      EXPECT_TRUE(result.error().starts_with("error sending request for url (" + hops.url("/hop/0") + "): "))
          << result.error();
      EXPECT_EQ(hops.requests().size(), 11u);
    }
  }
}

// The bracket of the IPv6 host is never closed, so the text is no URL even with the target filled
// in. The second endpoint would offer an update; its empty log shows that this error ends the
// check, where an unreachable address would be passed over.
TEST_F(UpdateCheck, EndpointThatIsNoUrlAfterReplacementEndsTheCheck) {
  server.answer("/m", {200, static_manifest("2.0.0")});
  auto updater = make_test_updater({"https://[::1/{{target}}", server.url("/m")});
  // Building the updater succeeds: the address is judged only in check(), once its placeholders
  // are replaced.
  ASSERT_TRUE(updater.ok());
  auto result = updater->check();
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(server.requests().empty());
}

// The proxy scheme is refused in check() and not when the updater is built, and before any request
// goes out.
TEST_F(UpdateCheck, ProxyTheClientRefusesEndsTheCheck) {
  server.answer("/m", {200, static_manifest("2.0.0")});
  UpdaterOptions options;
  options.proxy = "ftp://127.0.0.1:21";
  auto updater = make_test_updater({server.url("/m")}, options);
  ASSERT_TRUE(updater.ok());
  auto result = updater->check();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "builder error: unsupported proxy scheme `ftp`");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quorvin::testing
