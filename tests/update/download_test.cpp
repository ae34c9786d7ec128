/*
 * Runs package downloads against a loopback HTTPS server and checks the bytes kept, the callbacks
 * fired and the exact error texts. Most tests script the server's answers, build an update record
 * that trusts the test CA, and pass in a callback log that must outlive the download. A good
 * transfer reports its chunks and then "finished", while a refused status or a failed connection
 * reports nothing. The signature test goes further and signs a package with the external minisign
 * tool, so it needs that tool and the build's demo keys. Two table tests call the length parser
 * and the status describer directly, without a server.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "net/http_status.h"
#include "support/scratch_directory.h"
#include "update/check/download.h"
#include "update_server_fixture.h"

namespace quorvin::testing {
namespace {

UpdateRecord record_for(const std::string& url) {
  UpdateRecord record;
  record.download_url = url;
  record.request.extra_ca_file = TestPki::get().ca_pem;
  return record;
}

// What the callbacks saw, in order: "chunk:<length>:<content length or none>"
// and "finished".
struct CallbackLog {
  // Chunk entries carry just the announced length, for example "chunk:300000" or "chunk:none". How
  // the body is split into chunks is not fixed, so the sizes are summed in `bytes` instead.
  std::vector<std::string> events;
  std::size_t bytes = 0;

  // The returned callback captures `this`, so the log must stay alive and in place until the
  // download returns.
  DownloadChunkCallback on_chunk() {
    return [this](std::size_t length, std::optional<std::uint64_t> content_length) {
      bytes += length;
      events.push_back("chunk:" + (content_length ? std::to_string(*content_length) : std::string("none")));
    };
  }
  DownloadFinishedCallback on_finished() {
    return [this] { events.push_back("finished"); };
  }
};

std::string contents(const PackageFile& package) {
  // A failed read falls back to an empty string, which would equal the expected body in the
  // empty-body case. The EXPECT_TRUE is what reports the failure there.
  auto bytes = package.read_all();
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::string();
}

// Gives a repeatable pattern: 0, 31, 62 and so on, wrapping at index 9 to 279 % 251 = 28. It
// repeats every 251 bytes, which does not divide a power of two, so blocks of 4096 bytes that are
// lost or swapped show up in a comparison.
std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  return bytes;
}

TEST(Download, BodyArrivesWithContentLengthAndCallbacks) {
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;
  };
  const Case cases[] = {
      {"with Content-Length", 300000, false},
      {"chunked, without Content-Length", 300000, true},
      {"empty body", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateServer server;
    const std::string body = package_bytes(c.size);
    server.answer("/pkg", {200, body, "application/gzip", {}, c.chunked});
    CallbackLog log;
    auto package = download_package(record_for(server.url("/pkg")), log.on_chunk(), log.on_finished());
    ASSERT_TRUE(package.ok()) << package.error();
    EXPECT_EQ(contents(*package), body);
    EXPECT_EQ(log.bytes, c.size);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "finished");
    const std::string expected_chunk = c.chunked ? "chunk:none" : "chunk:" + std::to_string(c.size);
    // The last event is "finished", so the loop stops one short of it. Writing `i + 1 <` also
    // avoids an unsigned wrap when the log is empty.
    for (std::size_t i = 0; i + 1 < log.events.size(); ++i) EXPECT_EQ(log.events[i], expected_chunk);
    if (c.size == 0) {
      // With no body there is no chunk call at all, not one of length zero, so "finished" stands
      // alone.
      EXPECT_EQ(log.events.size(), 1u);
    }
  }
}

TEST(Download, StatusOutsideSuccessIsNamedWithItsReason) {
  struct Case {
    int status;
    const char* message;
  };
  const Case cases[] = {
      {404, "`Download request failed with status: 404 Not Found`"},
      {500, "`Download request failed with status: 500 Internal Server Error`"},
      {599, "`Download request failed with status: 599 <unknown status code>`"},
  };
  for (const auto& c : cases) {
    UpdateServer server;
    server.answer("/pkg", {c.status, "not the package", "text/plain"});
    CallbackLog log;
    auto package = download_package(record_for(server.url("/pkg")), log.on_chunk(), log.on_finished());
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error(), c.message);
    // The error response has a body too, but it must not reach the callbacks as if it were package
    // data.
    EXPECT_TRUE(log.events.empty());
  }
}

TEST(Download, SendsTheRecordsHeadersAndFollowsRedirects) {
  UpdateServer server;
  server.answer("/old", {302, "", "", {{"Location", server.url("/pkg")}}});
  server.answer("/pkg", {200, "bytes", "application/gzip"});
  UpdateRecord record = record_for(server.url("/old"));
  record.request.headers = {{"X-Token", "t"}};
  auto package = download_package(record, {}, {});
  ASSERT_TRUE(package.ok()) << package.error();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Index 0 is the request for /old, so these checks show that the headers are sent again after
  // the redirect.
  EXPECT_EQ(requests[1].path, "/pkg");
  EXPECT_EQ(requests[1].header_values("Accept"), std::vector<std::string>{"application/octet-stream"});
  EXPECT_EQ(requests[1].header_values("X-Token"), std::vector<std::string>{"t"});
  EXPECT_EQ(requests[1].header_values("User-Agent").size(), 1u);

  // An Accept header in the record replaces the default one. Comparing the whole list of values
  // proves that both are not sent.
  record.request.headers = {{"Accept", "*/*"}};
  ASSERT_TRUE(download_package(record, {}, {}).ok());
  EXPECT_EQ(server.requests().back().header_values("Accept"), std::vector<std::string>{"*/*"});
}

TEST(Download, UnreachableServerGivesTheClientsMessage) {
  const std::string url = "https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/pkg";
  CallbackLog log;
  auto package = download_package(record_for(url), log.on_chunk(), log.on_finished());
  ASSERT_FALSE(package.ok());
  // Only the start is compared, up to the colon after the URL; the cause that follows is printed
  // if the check fails.
  EXPECT_TRUE(package.error().starts_with("error sending request for url (" + url + "): ")) << package.error();
  EXPECT_TRUE(log.events.empty());
}

TEST(Download, ContentLengthRule) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> length;
  };
  const Case cases[] = {
      {"1234", 1234},
      {"+5", 5},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit
  };
  // Plain decimal digits with at most one leading plus are accepted, and leading zeros do not
  // matter. The largest 64-bit value still parses, while one more gives no length instead of
  // wrapping to 0.
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << "\"" << c.value << "\"";
}

std::string base64_of_file(const std::filesystem::path& path) {
  std::string output;
  // `-w0` turns off line wrapping, so the result is one line that can go straight into the
  // record's signature or key.
  FILE* pipe = popen(("base64 -w0 " + path.string()).c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The package is signed by the real minisign tool with the build's demo key;
// a byte changed on the way fails the check after the whole body arrived.
TEST(Download, VerifiesTheSignatureAfterTheBody) {
  const std::filesystem::path secrets = std::filesystem::path(QUORVIN_BINARY_DIR) / "demo-secrets";
  const ScratchDirectory scratch("quorvin-download");
  const std::filesystem::path& dir = scratch.path();
  const std::string body = package_bytes(70000);
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before minisign reads it.
  std::ofstream(dir / "package.tar.gz", std::ios::binary) << body;
  ASSERT_EQ(
      std::system(("minisign -S -s " + (secrets / "minisign.key").string() + " -m " +
                   (dir / "package.tar.gz").string() + " -t 'timestamp:1\tversion:0.1.12' </dev/null >/dev/null 2>&1")
                      .c_str()),
      0);
  const std::string signature = base64_of_file(dir / "package.tar.gz.minisig");
  const std::string pubkey = base64_of_file(secrets / "minisign.pub");

  for (bool tampered : {false, true}) {
    SCOPED_TRACE(tampered ? "tampered" : "as signed");
    UpdateServer server;
    std::string served = body;
    // Flips the lowest bit of one byte, here 3100 % 251 = 88 to 89. The length stays the same, so
    // the signature check is what has to notice.
    if (tampered) served[100] = static_cast<char>(served[100] ^ 1);
    server.answer("/pkg", {200, served, "application/gzip"});
    UpdateRecord record = record_for(server.url("/pkg"));
    record.signature = signature;
    record.version = "0.1.12";
    record.settings.pubkey = pubkey;
    CallbackLog log;
    auto package = download_and_verify(record, log.on_chunk(), log.on_finished());
    // Checked before the two cases part, because even a tampered package is received in full and
    // reported as finished before it is refused.
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "finished");
    if (tampered) {
      ASSERT_FALSE(package.ok());
      EXPECT_EQ(package.error(), "The signature verification failed");
    } else {
      ASSERT_TRUE(package.ok()) << package.error();
      EXPECT_EQ(contents(*package), body);
    }
  }
}

TEST(Download, StatusDescriptions) {
  EXPECT_EQ(describe_http_status(404), "404 Not Found");
  EXPECT_EQ(describe_http_status(418), "418 I'm a teapot");
  // A code in the success range without a known reason gets the same placeholder as an unknown
  // error code.
  EXPECT_EQ(describe_http_status(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace quorvin::testing
