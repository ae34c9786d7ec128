// The HTTP client: one libcurl transfer per request, set up from request
// settings (User-Agent, TLS flags, timeout, proxy, redirects). The updater
// is its one user today, so the settings carry the updater's package limit
// and every request its User-Agent; the manifest check and the package
// download share them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvin {

// The deployer's limit on the size of an update package, in bytes.
#ifndef QUORVIN_UPDATE_MAX_PACKAGE_BYTES
#define QUORVIN_UPDATE_MAX_PACKAGE_BYTES 2147483648ULL
#endif
inline constexpr std::uint64_t kDefaultMaxPackageBytes = QUORVIN_UPDATE_MAX_PACKAGE_BYTES;

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};
// Kept in the order given; names compare without regard to case.
using HttpHeaders = std::vector<HttpHeader>;

// Any thread. True when a header of that name (any case) is present.
bool has_header(const HttpHeaders& headers, std::string_view name);

// Any thread. The value of the first header of that name, if any.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// How long a transfer waits for a server that has stopped answering. Without
// these a server that accepts the connection and then says nothing, or stops
// halfway through a body, would hold the update check for as long as the
// application runs. Both apply to every request, beside any timeout the
// caller sets for the whole request.
struct TransferTimeouts {
  // Connecting, the TLS handshake included: "could not connect within 30
  // seconds". A server that answers at all does so in well under a second.
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  // Less than kStalledBytesPerSecond for this long, waiting for the response
  // ("the server sent no answer for 60 seconds") or in its body ("the
  // server stopped sending for 60 seconds"). A slow link still moves far
  // more than a byte a second; a minute leaves room for a server that
  // prepares its answer first. libcurl counts it in whole seconds.
  std::chrono::seconds stall = std::chrono::seconds(60);
};

// Below this a transfer counts as stalled.
inline constexpr long kStalledBytesPerSecond = 1;

// Everything about a request that the updater copies from its builder into
// every check and into the update record for the download.
struct RequestSettings {
  HttpHeaders headers;                               // extra request headers
  std::optional<std::chrono::milliseconds> timeout;  // bounds the whole request
  TransferTimeouts timeouts;                         // for a server that stops answering
  std::optional<std::string> proxy;                  // every request goes through it
  bool no_proxy = false;                             // no proxy at all, not even from the environment
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // PEM file of certificate authorities trusted in addition to the system
  // store (the demo build's own CA); none for every other build.
  std::optional<std::filesystem::path> extra_ca_file;
  // The largest update package a download accepts; a body that grows past
  // it is cut off with an error. The deployer sets the default at build
  // time (QUORVIN_UPDATE_MAX_PACKAGE_BYTES).
  std::uint64_t max_package_bytes = kDefaultMaxPackageBytes;
};

// The status line and headers of the final response (after redirects).
struct ResponseHead {
  long status = 0;
  HttpHeaders headers;
};

// What one GET came to. Without a head the request failed before any final
// response arrived (name resolution, connection, TLS, timeout, redirects);
// with a head and an error the body could not be read in full.
struct GetOutcome {
  std::optional<ResponseHead> head;
  std::optional<Error> error;
};

// Receives a response as it arrives. `on_head` runs once, before any body
// byte; returning false stops the transfer without reading the body (the
// outcome then has a head and no error). `on_chunk` runs per received piece;
// returning false stops the transfer there (the receiver keeps its own
// account of why, and the outcome has a head and no error).
struct ResponseSink {
  std::function<bool(const ResponseHead&)> on_head;
  std::function<bool(std::span<const std::uint8_t>)> on_chunk;
};

// Any thread. The User-Agent every updater request carries: the updater
// component's name and version.
std::string updater_user_agent();

struct CurlTransport;

class HttpClient {
 public:
  // Any thread. Checks the settings a transfer would refuse later (the
  // proxy URL, the extra CA file) so that a bad one ends a check at once.
  static Result<HttpClient> create(RequestSettings settings);

  // Any thread; blocks until the transfer ends. Sends GET with `headers`
  // (the settings' extra headers are not added here: callers pass the full
  // list) and no body.
  GetOutcome get(const std::string& url, const HttpHeaders& headers, const ResponseSink& sink) const;

  // Any thread.
  const RequestSettings& settings() const { return settings_; }

 private:
  HttpClient(RequestSettings settings, std::string ca_bundle, const CurlTransport* transport)
      : settings_(std::move(settings)), ca_bundle_(std::move(ca_bundle)), transport_(transport) {}

  RequestSettings settings_;
  // The system store plus the extra CA, in PEM, when an extra CA is set.
  std::string ca_bundle_;
  // The libcurl module's functions (curl_transport.h), loaded by create().
  const CurlTransport* transport_;
};

}  // namespace quorvin
