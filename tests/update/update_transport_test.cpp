// The client setup every updater request shares: whom it trusts and which
// proxy it goes through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// One row pairs what the server presents with what the client is told to tolerate. `accepted` is
// the outcome the check must have for exactly that combination.
struct TrustCase {
  const char* name;
  bool wrong_host_certificate;  // else signed for 127.0.0.1, by the test CA
  bool trust_test_ca;
  bool accept_invalid_certs;
  bool accept_invalid_hostnames;
  bool accepted;
};

// Every row gets a fresh server and updater, so the recorded requests belong to that row alone. An
// accepted row must yield an update, because the manifest offers 2.0.0 to a client at 1.0.0; a
// refused row must fail before any request is recorded.
TEST(UpdateTransport, CertificateTrust) {
  // The relaxations are not symmetrical, and the rows pin that. Accepting invalid certificates
  // covers both an unknown CA and a wrong host name, while relaxing host names covers only the
  // name: with an unknown CA it still ends in a refusal.
  const TrustCase cases[] = {
      {"trusted CA, matching host", false, true, false, false, true},
      {"CA the store does not hold", false, false, false, false, false},
      {"CA the store does not hold, invalid certificates accepted", false, false, true, false, true},
      {"CA the store does not hold, only host names relaxed", false, false, false, true, false},
      {"host name mismatch", true, true, false, false, false},
      {"host name mismatch, invalid host names accepted", true, true, false, true, true},
      {"host name mismatch, invalid certificates accepted", true, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServer::Options server_options;
    // Certificate and key are switched as a pair, since a TLS server cannot use a certificate with
    // a key that does not belong to it.
    if (c.wrong_host_certificate) {
      server_options.cert = TestPki::get().wrong_host_cert;
      server_options.key = TestPki::get().wrong_host_key;
    }
    UpdateServer server(server_options);
    server.answer("/m", {200, static_manifest("2.0.0")});
    UpdaterSettings settings;
    settings.dangerous_accept_invalid_certs = c.accept_invalid_certs;
    settings.dangerous_accept_invalid_hostnames = c.accept_invalid_hostnames;
    UpdaterOptions options;
    // A CA file of the system store's own: the extra trust is then nil.
    options.extra_ca_file = c.trust_test_ca ? TestPki::get().ca_pem : std::filesystem::path("/dev/null");
    auto updater = make_test_updater({server.url("/m")}, options, "1.0.0", settings);
    ASSERT_TRUE(updater.ok()) << updater.error();
    auto result = updater->check();
    if (c.accepted) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(result->has_value());
    } else {
      ASSERT_FALSE(result.ok());
      // Only the prefix with the URL is compared; the cause after the colon is left open, so its
      // wording can change without breaking the test.
      EXPECT_TRUE(result.error().starts_with("error sending request for url (" + server.url("/m") + "): "))
          << result.error();
      // The certificate is judged during the TLS handshake, before HTTP starts, so a refused
      // server must not have learned even the path.
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

// A server that takes the connection and then says nothing: the timeout
// ends the request, which counts as the endpoint being unreachable.
TEST(UpdateTransport, TimeoutBoundsTheWholeRequest) {
  // The socket listens but nothing calls accept. The kernel still completes TCP connections from
  // the backlog, so the client connects and then waits for a TLS answer that does not come.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t length = sizeof address;
  // The port was bound as 0, which lets the kernel pick a free one; it has to be read back before
  // the URL can be built.
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/m";

  UpdaterOptions options;
  options.timeout = std::chrono::milliseconds(300);
  auto updater = make_test_updater({url}, options);
  ASSERT_TRUE(updater.ok());
  auto result = updater->check();
  // The socket stays open until the check has returned. Closed earlier, it would make the
  // connection fail at once, and the timeout would not be what is tested.
  close(silent);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("error sending request for url (" + url + "): ")) << result.error();
}

// The proxy variables are the process's; each case sets its own and the
// fixture puts the originals back.
class UpdateProxy : public ::testing::Test {
 protected:
  // Both spellings are listed because the cases set both; one left over from the developer's shell
  // could otherwise decide a row.
  static constexpr const char* kVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                               "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

  void SetUp() override {
    for (const char* name : kVariables) {
      // The value is copied into `saved_` before the variable is removed, because the pointer from
      // getenv need not survive unsetenv.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // Everything is cleared first, so a variable that was absent before the test, and is therefore
    // not in `saved_`, does not stay behind.
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

struct ProxyCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> environment;  // "PROXY" stands for the proxy's URL
  bool explicit_proxy = false;
  bool no_proxy_flag = false;
  bool through_proxy = false;
};

// Each check must succeed whichever way it goes, so a row without the proxy proves a direct
// connection and not merely a failed one. The route is read from the targets the proxy recorded.
TEST_F(UpdateProxy, EnvironmentAndOptionsDecideTheProxy) {
  const ProxyCase cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "PROXY"}}, false, false, true},
      {"https_proxy", {{"https_proxy", "PROXY"}}, false, false, true},
      {"ALL_PROXY", {{"ALL_PROXY", "PROXY"}}, false, false, true},
      {"all_proxy", {{"all_proxy", "PROXY"}}, false, false, true},
      {"HTTP_PROXY does not cover https", {{"HTTP_PROXY", "PROXY"}}, false, false, false},
      {"NO_PROXY exempts the host", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}, false, false, false},
      {"no_proxy exempts the host", {{"HTTPS_PROXY", "PROXY"}, {"no_proxy", "127.0.0.1"}}, false, false, false},
      {"NO_PROXY naming another host", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "localhost"}}, false, false, true},
      {"no-proxy flag wins over the environment", {{"HTTPS_PROXY", "PROXY"}}, false, true, false},
      {"explicit proxy without environment", {}, true, false, true},
      {"explicit proxy ignores NO_PROXY", {{"NO_PROXY", "127.0.0.1"}}, true, false, true},
      {"no environment, no proxy", {}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProxy proxy;
    UpdateServer server;
    server.answer("/m", {200, static_manifest("2.0.0")});
    // SetUp runs once for the whole test, not per row, so the variables of the previous row must
    // be removed here.
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : c.environment) {
      // The temporary string from `proxy.url()` lives until the end of this statement, and setenv
      // copies the value, so the pointer is valid long enough.
      setenv(name, std::string(value) == "PROXY" ? proxy.url().c_str() : value, 1);
    }
    UpdaterOptions options;
    if (c.explicit_proxy) options.proxy = proxy.url();
    options.no_proxy = c.no_proxy_flag;
    auto updater = make_test_updater({server.url("/m")}, options);
    ASSERT_TRUE(updater.ok());
    auto result = updater->check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(server.requests().size(), 1u);
    if (c.through_proxy) {
      // The proxy sees host and port but no path, as the request itself travels inside the TLS
      // tunnel. Comparing the whole list also requires that exactly one tunnel was opened.
      EXPECT_EQ(proxy.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
    } else {
      EXPECT_TRUE(proxy.targets().empty());
    }
  }
}

}  // namespace
}  // namespace quorvin::testing
