// Update servers that misbehave on purpose: bodies without end, lengths
// that lie, redirects from https to plain http. Each is refused with its
// own text, no more than the limit is ever taken in, and nothing is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "check_test_support.h"
#include "raw_server_fixture.h"
#include "update/check/download.h"
#include "update/check/manifest.h"
#include "update_server_fixture.h"

namespace quorvin::testing {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1024} * 1024;
// Enough for the transfer to be cut off well before the writer stops on
// its own: a body that reached this much was read without a limit.
constexpr std::uint64_t kEndless = 512ull * 1024 * 1024;

UpdateRecord record_for(const std::string& url) {
  UpdateRecord record;
  record.download_url = url;
  record.request.extra_ca_file = TestPki::get().ca_pem;
  record.request.max_package_bytes = kLimit;
  return record;
}

// Writes `head`, then chunks of 64 KiB in chunked encoding until the
// client goes away (or kEndless bytes, so that a test of today's code ends).
RawServer::Responder endless_chunked(std::string head) {
  return [head](const std::string&, const RawServer::Write& write) {
    if (!write(head)) return;
    const std::string chunk(std::size_t{64} * 1024, 'x');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (std::uint64_t sent = 0; sent < kEndless; sent += chunk.size()) {
      if (!write(size_line) || !write(chunk) || !write("\r\n")) return;
    }
    write("0\r\n\r\n");
  };
}

RawServer::Responder fixed(std::string bytes) {
  return [bytes](const std::string&, const RawServer::Write& write) { write(bytes); };
}

TEST(HostileServer, PackageBodiesNeverGrowPastTheirLimit) {
  struct Case {
    std::string name;
    RawServer::Responder responder;
    std::string message;  // exact, or a prefix when it ends in "…"
    bool events_expected;
  };
  const std::string too_large = "The update package is larger than the limit of 1048576 bytes";
  const Case cases[] = {
      {"endless body without a length", endless_chunked(raw_head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n")),
       too_large, true},
      {"length announced, then more in chunks",
       endless_chunked(raw_head("HTTP/1.1 200 OK", "Content-Length: 1000\r\nTransfer-Encoding: chunked\r\n")),
       "The update package is longer than the 1000 bytes its Content-Length announced", false},
      {"more announced than the limit", fixed(raw_head("HTTP/1.1 200 OK", "Content-Length: 10737418240\r\n") + "bytes"),
       too_large, false},
      {"less sent than announced",
       fixed(raw_head("HTTP/1.1 200 OK", "Content-Length: 2000\r\n") + std::string(1000, 'x')),
       "error reading response body: …", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(true, c.responder);
    std::uint64_t delivered = 0;
    bool finished = false;
    auto package = download_package(
        record_for(server.url("/pkg")), [&](std::size_t length, std::optional<std::uint64_t>) { delivered += length; },
        [&] { finished = true; });
    ASSERT_FALSE(package.ok());
    if (c.message.ends_with("…")) {
      EXPECT_TRUE(package.error().starts_with(c.message.substr(0, c.message.size() - 3))) << package.error();
    } else {
      EXPECT_EQ(package.error(), c.message);
    }
    EXPECT_FALSE(finished);
    EXPECT_LE(delivered, kLimit);
    EXPECT_EQ(delivered > 0, c.events_expected);
    // The transfer was cut: the server could not push the whole body.
    EXPECT_LT(server.bytes_written(), kEndless);
  }
}

TEST(HostileServer, AManifestBodyWithoutEndIsRefused) {
  RawServer server(true, [](const std::string&, const RawServer::Write& write) {
    if (!write(raw_head("HTTP/1.1 200 OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"))) return;
    if (!write("b\r\n{\"notes\":\"a\r\n")) return;
    const std::string chunk(std::size_t{64} * 1024, 'a');
    for (std::uint64_t sent = 0; sent < kEndless; sent += chunk.size()) {
      if (!write("10000\r\n") || !write(chunk) || !write("\r\n")) return;
    }
  });
  auto updater = make_test_updater({server.url("/latest.json")});
  ASSERT_TRUE(updater) << updater.error();
  auto checked = updater->check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "The release manifest is larger than the limit of 1048576 bytes");
  EXPECT_LT(server.bytes_written(), kEndless);
}

// An https address that redirects to plain http: neither the manifest nor
// the package is fetched from the http server, which would have answered.
TEST(HostileServer, ARedirectFromHttpsToHttpIsRefused) {
  RawServer plain(false, fixed(raw_head("HTTP/1.1 200 OK", "Content-Type: application/json\r\nContent-Length: " +
                                                               std::to_string(static_manifest().size()) + "\r\n") +
                               static_manifest()));
  UpdateServer server;
  server.answer("/latest.json", {302, "", "", {{"Location", plain.url("/latest.json")}}});
  server.answer("/pkg", {301, "", "", {{"Location", plain.url("/pkg")}}});

  auto updater = make_test_updater({server.url("/latest.json")});
  ASSERT_TRUE(updater) << updater.error();
  auto checked = updater->check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "error sending request for url (" + server.url("/latest.json") +
                                 "): refused a redirect from https to " + plain.url("/latest.json"));

  auto package = download_package(record_for(server.url("/pkg")), {}, {});
  ASSERT_FALSE(package.ok());
  EXPECT_EQ(package.error(), "error sending request for url (" + server.url("/pkg") +
                                 "): refused a redirect from https to " + plain.url("/pkg"));
  EXPECT_EQ(plain.bytes_written(), 0u);

  // Redirects that stay on https are still followed.
  server.answer("/moved.json", {302, "", "", {{"Location", server.url("/latest.json.real")}}});
  server.answer("/latest.json.real", {200, static_manifest()});
  auto followed = make_test_updater({server.url("/moved.json")});
  ASSERT_TRUE(followed) << followed.error();
  auto found = followed->check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->has_value());
}

}  // namespace
}  // namespace quorvin::testing
