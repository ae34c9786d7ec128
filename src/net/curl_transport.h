// The libcurl side of the HTTP client (http_client.h). It is built as a
// module of its own, `lib/libquorvin-http.so` in the application directory,
// which the client loads on first use: a process that never makes a
// request (the one that shows the window) then never maps libcurl and the
// TLS library, whose relocated data alone cost each process that loads them
// about 2 MiB. Client and module come from the same build; this table is
// all they share.
#pragma once

#include <string>

#include "base/result.h"
#include "net/http_client.h"

namespace quorvin {

struct CurlTransport {
  // Any thread. Whether libcurl takes `proxy` as a proxy URL of a scheme
  // it supports; the error is the client's text.
  Result<void> (*check_proxy_url)(const std::string& proxy);
  // Any thread. The system's CA bundle file as libcurl was built to use
  // it; empty when it names none.
  std::string (*system_ca_file)();
  // Any thread; blocks until the transfer ends. HttpClient::get, with the
  // client's settings, CA bundle (empty: libcurl's default) and user agent.
  GetOutcome (*get)(const RequestSettings& settings, const std::string& ca_bundle, const std::string& user_agent,
                    const std::string& url, const HttpHeaders& headers, const ResponseSink& sink);
};

// The module's one exported function, returning its table.
inline constexpr const char* kCurlTransportEntry = "quorvin_curl_transport";
using CurlTransportEntry = const CurlTransport* (*)();

// The module's file name, inside `lib/`.
inline constexpr const char* kCurlTransportFileName = "libquorvin-http.so";

}  // namespace quorvin

// The module's entry (kCurlTransportEntry), called directly where the
// transport is linked in.
extern "C" const quorvin::CurlTransport* quorvin_curl_transport();
