// The demo hosted service as a client meets it: the real server process over
// https on loopback, reached with libcurl trusting only the demo CA.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/demo_server_process.h"
#include "support/scratch_directory.h"

namespace quorvin::testing {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// What one request brought back. Client::get has libcurl's callbacks fill the body and headers
// while the transfer runs, and reads the status afterwards.
struct Response {
  long status = 0;
  std::string body;
  std::vector<std::string> headers;  // "Name: value", without line ends

  // Gives every value of a header in the order received, so a test using ElementsAre also proves
  // that the header came just once.
  std::vector<std::string> header_values(const std::string& name) const {
    std::vector<std::string> values;
    // The colon and space are part of the prefix, so a longer header name that merely begins with
    // `name` does not match.
    const std::string prefix = name + ": ";
    for (const auto& header : headers) {
      // Header names ignore case. For `Content-Type` the prefix is 14 characters long, and what
      // follows it is the value.
      if (strncasecmp(header.c_str(), prefix.c_str(), prefix.size()) == 0) {
        values.push_back(header.substr(prefix.size()));
      }
    }
    return values;
  }
};

// One curl handle per client, so its cookie engine carries cookies from one
// request to the next as a browser would.
class Client {
 public:
  Client() : curl_(curl_easy_init(), &curl_easy_cleanup) {
    // libcurl copies string options, so the path need not outlive this call.
    curl_easy_setopt(curl_.get(), CURLOPT_CAINFO, demo_ca_file().c_str());
    // Switches the cookie engine on; without it a Set-Cookie answer would not be sent back with
    // later requests.
    curl_easy_setopt(curl_.get(), CURLOPT_COOKIEFILE, "");
    // The demo is reached by name, as the application reaches it, but only
    // ever at the loopback address.
    curl_easy_setopt(curl_.get(), CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // Rules out a proxy for every host, so that proxy settings in the environment cannot divert
    // requests meant for loopback.
    curl_easy_setopt(curl_.get(), CURLOPT_NOPROXY, "*");
  }

  // Sends one GET and waits for the whole answer. The handle remembers its options between
  // requests, so everything that varies is set again on each call, including the callback targets,
  // which point into this call's response.
  Response get(const std::string& url, const std::vector<std::string>& extra_headers = {}, bool path_as_is = false) {
    Response response;
    curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
    // By default libcurl resolves `/../` itself before sending. With this set the dots reach the
    // server unchanged. It is written both ways so that one call's choice does not carry over to
    // the next.
    curl_easy_setopt(curl_.get(), CURLOPT_PATH_AS_IS, path_as_is ? 1L : 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, &Client::on_body);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl_.get(), CURLOPT_HEADERFUNCTION, &Client::on_header);
    curl_easy_setopt(curl_.get(), CURLOPT_HEADERDATA, &response.headers);
    curl_slist* list = nullptr;
    // The append copies the text and returns the head of the list, which stays null when there are
    // no extra headers.
    for (const auto& header : extra_headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, list);
    const CURLcode code = curl_easy_perform(curl_.get());
    // The handle keeps only a pointer to the list, so it must let go of it before the list is
    // freed.
    curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    // Reports failures of the transfer only, such as a refused connection or certificate. An
    // answer of 400 or 404 still counts as CURLE_OK, so tests can check those statuses.
    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code) << " for " << url;
    curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }

 private:
  // May be called several times for one body, hence the append. Returning anything but the full
  // byte count would make libcurl abort the transfer.
  static size_t on_body(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }
  // libcurl hands over one complete line per call, line end included. The status line arrives this
  // way too and is stored with the rest.
  static size_t on_header(char* data, size_t size, size_t count, void* headers) {
    // The data has no terminating zero, so its length has to be given.
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The blank line that closes the headers is empty by now and is left out.
    if (!line.empty()) static_cast<std::vector<std::string>*>(headers)->push_back(line);
    return size * count;
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
};

// Each test that calls this gets a server process of its own, so the request log one test reads
// holds no other test's requests.
DemoServerProcess start_server(const DemoServerOptions& options = {}) {
  auto server = DemoServerProcess::start(options);
  if (!server) ADD_FAILURE() << server.error();
  return std::move(server).value();
}

TEST(DemoServer, SignInThroughCallbackPersistsInCookieUntilSignOut) {
  auto server = start_server();
  Client browser;

  Response root = browser.get(server.base_url() + "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_THAT(root.header_values("Content-Type"), ElementsAre("text/html; charset=utf-8"));
  EXPECT_THAT(root.body, AllOf(HasSubstr("<title>Quorvin demo</title>"),
                               HasSubstr(R"(id="state" data-signed-in="false" data-user="")"),
                               HasSubstr("Not signed in"), HasSubstr(R"(href="/signin")")));

  // The code becomes both the user name and the value of the session cookie.
  Response callback = browser.get(server.base_url() + "/auth/callback?code=alice&state=s1");
  EXPECT_EQ(callback.status, 200);
  // 31536000 seconds are 365 days.
  EXPECT_THAT(callback.header_values("Set-Cookie"),
              ElementsAre("demo_session=alice; Max-Age=31536000; Path=/; Secure; SameSite=Lax"));
  EXPECT_THAT(callback.body, AllOf(HasSubstr("Signed in"), HasSubstr(R"(href="/")"),
                                   HasSubstr(R"(data-signed-in="true" data-user="alice")")));

  // This address carries no code, so the name can only have come back through the cookie.
  root = browser.get(server.base_url() + "/");
  EXPECT_THAT(root.body,
              AllOf(HasSubstr(R"(data-signed-in="true" data-user="alice")"), HasSubstr("Signed in as alice")));

  // Sign-out answers with a redirect and a cookie that expires at once.
  Response sign_out = browser.get(server.base_url() + "/signout");
  // The client is not told to follow redirects, so the 303 itself is what it sees.
  EXPECT_EQ(sign_out.status, 303);
  EXPECT_THAT(sign_out.header_values("Location"), ElementsAre(server.base_url() + "/"));
  root = browser.get(server.base_url() + "/");
  EXPECT_THAT(root.body, HasSubstr(R"(data-signed-in="false")"));
}

TEST(DemoServer, CallbackShowsTheQueryAsSentAndNeedsACode) {
  auto server = start_server();
  struct Case {
    std::string query;  // after "/auth/callback", including "?" when any
    long status;
    std::string shown;  // data-query attribute
    std::string user;
  };
  // The query is shown without decoding, with only `&` escaped for HTML, while the user name is
  // decoded and then stripped. `a%20b%2Fc` decodes to `a b/c` and leaves `abc`;
  // `%3Cb%3Eeve%3C/b%3E` decodes to `<b>eve</b>` and leaves `beveb`.
  const std::vector<Case> cases{
      {"?code=alice&state=x", 200, "code=alice&amp;state=x", "alice"},
      {"?code=a%20b%2Fc&state=%E2%9C%93", 200, "code=a%20b%2Fc&amp;state=%E2%9C%93", "abc"},
      // Markup in a code never reaches the page as markup.
      {"?code=%3Cb%3Eeve%3C/b%3E", 200, "code=%3Cb%3Eeve%3C/b%3E", "beveb"},
      {"?state=only", 400, "state=only", ""},
      {"?", 400, "", ""},
      {"", 400, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // A new client for each case, so that a cookie from an earlier sign-in cannot supply a user to
    // the cases that expect none.
    Client browser;
    Response page = browser.get(server.base_url() + "/auth/callback" + c.query);
    EXPECT_EQ(page.status, c.status);
    EXPECT_THAT(page.body, HasSubstr("data-query=\"" + c.shown + "\""));
    EXPECT_THAT(page.body, HasSubstr("data-user=\"" + c.user + "\""));
    // A bare `?` and no query at all both show empty text; only this attribute tells them apart.
    EXPECT_THAT(page.body, HasSubstr(std::string("data-has-query=\"") + (c.query.empty() ? "false" : "true") + "\""));
    EXPECT_THAT(page.body, Not(HasSubstr("<b>")));
    if (c.status == 200) {
      // The semicolon marks the end of the value, so a longer name would not pass.
      EXPECT_THAT(page.header_values("Set-Cookie").at(0), HasSubstr("demo_session=" + c.user + ";"));
    } else {
      EXPECT_THAT(page.body, HasSubstr("Sign-in failed"));
      EXPECT_TRUE(page.header_values("Set-Cookie").empty());
    }
  }
  // The request log holds each request as it arrived, query and all.
  std::vector<std::string> expected;
  expected.reserve(cases.size());
  for (const auto& c : cases) expected.push_back("GET /auth/callback" + c.query);
  // Compares order and number as well as text, so a request that is missing or repeated also
  // fails.
  EXPECT_EQ(server.requests_seen(), expected);
}

TEST(DemoServer, HostileSessionCookieIsCleanedBeforeItIsShown) {
  auto server = start_server();
  Client browser;
  // The cookie is written by hand as a header, bypassing the engine, with other cookies on both
  // sides of it. From the quoted `<img src=x>` only the letters `imgsrcx` are left.
  Response root = browser.get(server.base_url() + "/", {R"(Cookie: other=1; demo_session="<img src=x>"; x=2)"});
  EXPECT_THAT(root.body, AllOf(HasSubstr(R"(data-user="imgsrcx")"), Not(HasSubstr("<img"))));
}

TEST(DemoServer, TestEndpointsSetCookiesAndEchoRequests) {
  auto server = start_server();
  Client browser;

  Response set = browser.get(server.base_url() + "/set-cookie?flavour=mint");
  EXPECT_EQ(set.status, 200);
  // Compared as parsed JSON, so spacing in the body does not matter.
  EXPECT_EQ(nlohmann::json::parse(set.body), nlohmann::json::parse(R"({"set":{"flavour":"mint"}})"));
  EXPECT_THAT(set.header_values("Set-Cookie"),
              ElementsAre("flavour=mint; Max-Age=31536000; Path=/; Secure; SameSite=Lax"));

  Response echo = browser.get(server.base_url() + "/echo?a=1&b=%2F", {"X-Probe: yes"});
  EXPECT_EQ(echo.status, 200);
  EXPECT_THAT(echo.header_values("Content-Type"), ElementsAre("application/json"));
  const auto seen = nlohmann::json::parse(echo.body);
  EXPECT_EQ(seen["method"], "GET");
  EXPECT_EQ(seen["path"], "/echo");
  // The query is echoed as sent, with `%2F` still encoded.
  EXPECT_EQ(seen["query"], "a=1&b=%2F");
  EXPECT_EQ(seen["headers"]["x-probe"], "yes");
  // Set by the request before and returned by the cookie engine, without the attributes that came
  // with it.
  EXPECT_EQ(seen["headers"]["cookie"], "flavour=mint");

  EXPECT_EQ(browser.get(server.base_url() + "/no-such-page").status, 404);
  EXPECT_EQ(browser.get(server.base_url() + "/set-cookie").status, 400);
}

TEST(DemoServer, ServesStaticFilesOnlyBelowTheirFolder) {
  const ScratchDirectory scratch("quorvin-demo-static");
  const auto& root = scratch.path();
  std::filesystem::create_directories(root / "files" / "v1");
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the server starts.
  std::ofstream(root / "files" / "v1" / "latest.json") << R"({"version":"1.0.0"})";
  // Sits one level above the served folder, just where `../secret.txt` would lead.
  std::ofstream(root / "secret.txt") << "outside";

  {
    DemoServerOptions options;
    options.static_dir = (root / "files").string();
    // The prefix has to start and end with a slash; the server refuses to start otherwise, as the
    // bad options test shows.
    options.static_prefix = "/storage/v1/object/public/desktop-app-releases/";
    auto server = start_server(options);
    Client client;
    const std::string base = server.base_url() + "/storage/v1/object/public/desktop-app-releases/";
    Response file = client.get(base + "v1/latest.json");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, R"({"version":"1.0.0"})");
    EXPECT_THAT(file.header_values("Content-Type"), ElementsAre("application/json"));

    // Plain dots, encoded dots, an encoded slash, a way down and then up again, a folder, the bare
    // prefix, and a file that does not exist.
    for (const std::string escape :
         {"../secret.txt", "%2e%2e/secret.txt", "..%2Fsecret.txt", "v1/../../secret.txt", "v1", "", "missing.json"}) {
      SCOPED_TRACE(escape);
      Response refused = client.get(base + escape, {}, /*path_as_is=*/true);
      // The HTTP library itself turns away some of these (400); the rest are
      // not found (404). Either way the file outside is never sent.
      EXPECT_THAT(refused.status, AnyOf(400, 404));
      EXPECT_THAT(refused.body, Not(HasSubstr("outside")));
    }
    // The service's own pages are still there.
    EXPECT_EQ(client.get(server.base_url() + "/").status, 200);
  }
}

TEST(DemoServer, StopsWithStatusZeroOnTerminate) {
  auto server = start_server();
  auto status = server.stop();
  // The exit status can be read only if stopping succeeded, so that is settled first.
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, 0);
}

TEST(DemoServer, BadOptionsExitWithStatusTwoAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 65535 is the highest port, so 65536 is the first number out of range.
  const std::vector<Case> cases{
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--port", "http"}, "invalid port 'http'"},
      {{"--port", "65536"}, "invalid port '65536'"},
      {{"--log"}, "option '--log' needs a value"},
      {{"--static", "/tmp"}, "--static and --static-prefix go together"},
      {{"--static", "/tmp", "--static-prefix", "files"}, "--static-prefix must start and end with '/'"},
      {{"--pages", "/nonexistent/quorvin-pages"}, "pages folder '/nonexistent/quorvin-pages' does not exist"},
      {{"--cert", "/nonexistent/cert.pem"}, "file '/nonexistent/cert.pem' does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    DemoServerOptions options;
    options.extra_args = c.args;
    // Called directly, since start_server would record the refusal expected here as a test
    // failure.
    auto server = DemoServerProcess::start(options);
    ASSERT_FALSE(server.ok());
    // Both parts are needed: the status alone would also pass if the server had refused some other
    // option.
    EXPECT_THAT(server.error(), AllOf(HasSubstr("(exit status 2)"), HasSubstr(c.message)));
  }
}

}  // namespace
}  // namespace quorvin::testing
