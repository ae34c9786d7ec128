// The libcurl side of the HTTP client, built as its own module (see
// curl_transport.h). Only header-only parts of the lower layers are used
// here: the module links nothing of the executable.
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "net/curl_transport.h"

namespace quorvin {
namespace {

constexpr long kMaxRedirects = 10;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The upper-case name first, then the lower-case one.
std::optional<std::string> environment_either(const char* upper, const char* lower) {
  if (auto value = environment(upper)) return value;
  return environment(lower);
}

std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  return ascii_lowercase(colon == std::string::npos ? std::string_view() : std::string_view(url).substr(0, colon));
}

// The proxy that the environment names for a request to `url`, and the
// hosts it exempts. The variables are read here rather than by libcurl,
// because libcurl ignores the upper-case HTTP_PROXY.
struct EnvironmentProxy {
  std::string proxy;     // empty: no proxy
  std::string no_proxy;  // libcurl's list syntax, which NO_PROXY shares
};

EnvironmentProxy environment_proxy(const std::string& url) {
  EnvironmentProxy result;
  std::optional<std::string> proxy;
  std::string scheme = scheme_of(url);
  if (scheme == "https") {
    proxy = environment_either("HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    proxy = environment_either("HTTP_PROXY", "http_proxy");
  }
  if (!proxy) proxy = environment_either("ALL_PROXY", "all_proxy");
  if (proxy) result.proxy = *proxy;
  if (auto no_proxy = environment_either("NO_PROXY", "no_proxy")) result.no_proxy = *no_proxy;
  return result;
}

Result<void> check_proxy_url(const std::string& proxy) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return fail("builder error: out of memory");
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, proxy.c_str(), 0);
  if (rc != CURLUE_OK) {
    return fail("builder error: invalid proxy URL `" + proxy + "`: " + curl_url_strerror(rc));
  }
  char* raw_scheme = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &raw_scheme, 0);
  std::unique_ptr<char, CurlStringDeleter> scheme(raw_scheme);
  std::string_view name = scheme ? scheme.get() : "";
  for (std::string_view supported : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (name == supported) return success();
  }
  return fail("builder error: unsupported proxy scheme `" + std::string(name) + "`");
}

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const ResponseSink* sink = nullptr;
  ResponseHead pending;  // the response whose headers are being read
  bool pending_complete = false;
  bool pending_has_location = false;
  bool head_delivered = false;
  bool stopped_by_sink = false;
  // Whether the request under way has its connection (TLS included): what
  // tells a connect timeout from a stall, which libcurl reports alike.
  bool connected = false;

  bool deliver_head() {
    head_delivered = true;
    if (sink->on_head && !sink->on_head(pending)) {
      stopped_by_sink = true;
      return false;
    }
    return true;
  }
};

bool is_followed_redirect(const Transfer& transfer) {
  long status = transfer.pending.status;
  return status >= 300 && status < 400 && transfer.pending_has_location;
}

// Whether the head of the response the caller gets (not a redirect's) has
// arrived in full.
bool final_head_arrived(const Transfer& transfer) {
  return transfer.pending_complete && (transfer.head_delivered || !is_followed_redirect(transfer));
}

// libcurl calls this for every new socket, before it connects (a redirect
// to another server opens one)...
int on_new_socket(void* user, curl_socket_t, curlsocktype) {
  static_cast<Transfer*>(user)->connected = false;
  return CURL_SOCKOPT_OK;
}

// ...and this once a request's connection stands, new or reused, TLS
// handshake included, just before the request is sent.
int on_connected(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

std::string spell_duration(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  if (count % 1000 != 0) return std::to_string(count) + " milliseconds";
  return count == 1000 ? "1 second" : std::to_string(count / 1000) + " seconds";
}

// libcurl ends a transfer that took too long with one code for every
// kind of timeout; which one it was follows from how far the transfer got.
// The caller's bound on the whole request keeps libcurl's own text, which
// says how long it waited and how much arrived.
std::optional<std::string> own_timeout_text(const Transfer& transfer, const RequestSettings& settings,
                                            std::chrono::steady_clock::duration elapsed) {
  if (settings.timeout && elapsed >= *settings.timeout) return std::nullopt;
  if (!transfer.connected) return "could not connect within " + spell_duration(settings.timeouts.connect);
  const std::string stall = spell_duration(settings.timeouts.stall);
  if (!final_head_arrived(transfer)) return "the server sent no answer for " + stall;
  return "the server stopped sending for " + stall;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins: a redirect's or an interim one's came before.
    transfer->pending = ResponseHead{};
    transfer->pending_complete = false;
    transfer->pending_has_location = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      transfer->pending.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    }
    return size * count;
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    transfer->pending_complete = transfer->pending.status >= 200;
    return size * count;
  }
  auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    HttpHeader header{std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1)))};
    if (equals_ignoring_ascii_case(header.name, "location")) transfer->pending_has_location = true;
    transfer->pending.headers.push_back(std::move(header));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->head_delivered && !transfer->deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (transfer->stopped_by_sink) return CURL_WRITEFUNC_ERROR;
  if (transfer->sink->on_chunk &&
      !transfer->sink->on_chunk({reinterpret_cast<const std::uint8_t*>(data), size * count})) {
    transfer->stopped_by_sink = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// Where the refused redirect pointed, for the message: the Location of
// the redirect response.
std::string redirect_target(const ResponseHead& redirect) {
  for (const auto& header : redirect.headers) {
    if (equals_ignoring_ascii_case(header.name, "location")) return header.value;
  }
  return "a plain http address";
}

GetOutcome get(const RequestSettings& settings, const std::string& ca_bundle, const std::string& user_agent,
               const std::string& url, const HttpHeaders& headers, const ResponseSink& sink) {
  init_curl_once();
  GetOutcome outcome;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    outcome.error = fail("error sending request for url (" + url + "): could not create a transfer");
    return outcome;
  }
  CURL* handle = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.sink = &sink;

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& header : headers) {
    // libcurl drops "Name:" with nothing after it; "Name;" sends it empty.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (extended == nullptr) {
      outcome.error = fail("error sending request for url (" + url + "): out of memory");
      return outcome;
    }
    // curl_slist_append hands back the same list, one longer: let go of it
    // before taking it up again.
    static_cast<void>(header_list.release());
    header_list.reset(extended);
  }

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that began over https never continues in plain text: a
  // redirect to http would hand the answer to anyone on the path.
  const bool began_secure = scheme_of(url) == "https";
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, began_secure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (settings.timeout) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout->count()));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeouts.connect.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStalledBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.timeouts.stall.count()));
  curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, on_new_socket);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);

  // A certificate that is not checked cannot vouch for a host name either.
  if (settings.accept_invalid_certs) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (settings.accept_invalid_hostnames) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_blob ca_blob{};
  if (!ca_bundle.empty()) {
    ca_blob.data = const_cast<char*>(ca_bundle.data());
    ca_blob.len = ca_bundle.size();
    ca_blob.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &ca_blob);
  }

  // The proxy is always set explicitly, so libcurl never consults the
  // environment on its own: an empty text means "no proxy".
  EnvironmentProxy chosen;
  if (settings.no_proxy) {
    // nothing: no proxy
  } else if (settings.proxy) {
    chosen.proxy = *settings.proxy;
  } else {
    chosen = environment_proxy(url);
  }
  curl_easy_setopt(handle, CURLOPT_PROXY, chosen.proxy.c_str());
  // The proxy's own answer to CONNECT is not the server's response.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROXY, chosen.no_proxy.c_str());

  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(handle);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  auto detail = [&] {
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      if (auto text = own_timeout_text(transfer, settings, elapsed)) return *text;
    }
    return error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
  };
  if (rc == CURLE_OK) {
    // A response without a body reaches here without on_body ever running.
    if (!transfer.head_delivered) transfer.deliver_head();
    outcome.head = transfer.pending;
    return outcome;
  }
  if (transfer.stopped_by_sink) {
    outcome.head = transfer.pending;
    return outcome;
  }
  bool response_arrived = rc != CURLE_TOO_MANY_REDIRECTS && final_head_arrived(transfer);
  if (!response_arrived) {
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && began_secure && is_followed_redirect(transfer)) {
      outcome.error = fail("error sending request for url (" + url + "): refused a redirect from https to " +
                           redirect_target(transfer.pending));
      return outcome;
    }
    outcome.error = fail("error sending request for url (" + url + "): " + detail());
    return outcome;
  }
  if (!transfer.head_delivered && !transfer.deliver_head()) {
    outcome.head = transfer.pending;
    return outcome;
  }
  outcome.head = transfer.pending;
  outcome.error = fail("error reading response body: " + detail());
  return outcome;
}

Result<void> check_proxy(const std::string& proxy) {
  init_curl_once();
  return check_proxy_url(proxy);
}

std::string system_ca_file() {
  init_curl_once();
  const char* file = curl_version_info(CURLVERSION_NOW)->cainfo;
  return file ? file : "";
}

constexpr CurlTransport kTransport{check_proxy, system_ca_file, get};

}  // namespace
}  // namespace quorvin

extern "C" __attribute__((visibility("default"))) const quorvin::CurlTransport* quorvin_curl_transport() {
  return &quorvin::kTransport;
}
