/*
 * Builds HTTP clients that send their requests through a table of functions from the libcurl
 * module. Creation obtains the table, checks the proxy and assembles the CA bundle; a failure in
 * any of these steps ends it, so a GET only hands on what the client already holds. Unless the
 * transport is linked in, clients share one load result, success or error.
 */
#include "net/http_client.h"

#include <dlfcn.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "base/ascii.h"
#include "base/beside_executable.h"
#include "base/build_version.h"
#include "net/curl_transport.h"

namespace quorvin {
namespace {

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("builder error: could not read the certificate file `" + path.string() + "`");
  std::ostringstream content;
  // An empty file gives an empty string here, not an error.
  content << file.rdbuf();
  return content.str();
}

#if QUORVIN_HTTP_LINKED_IN
// Linked in (sanitizer builds, see CMakeLists.txt).
Result<const CurlTransport*> load_transport() { return quorvin_curl_transport(); }
#else
// The libcurl module, loaded once for the process and kept.
Result<const CurlTransport*> load_transport() {
  static std::once_flag once;
  static Result<const CurlTransport*> loaded = fail("");
  // The flag counts as done after a failed load too, so the error is kept and later calls return
  // it without trying again.
  std::call_once(once, [] {
    const std::filesystem::path module_path = std::filesystem::path("lib") / kCurlTransportFileName;
    const auto module = find_beside_executable(module_path, "src" / module_path);
    if (!module) {
      loaded =
          fail(std::string("builder error: ") + kCurlTransportFileName + " is missing beside the executable, in lib/");
      return;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a transfer. The
    // handle is never closed, because the table and its functions live in the module.
    void* handle = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<CurlTransportEntry>(dlsym(handle, kCurlTransportEntry)) : nullptr;
    if (!entry) {
      const char* why = dlerror();
      loaded = fail("builder error: could not load " + module->string() + ": " + (why ? why : "no entry point"));
      return;
    }
    loaded = entry();
  });
  return loaded;
}
#endif

}  // namespace

bool has_header(const HttpHeaders& headers, std::string_view name) { return find_header(headers, name).has_value(); }

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (equals_ignoring_ascii_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::string updater_user_agent() { return "quorvin-updater/" + std::string(build_version()); }

Result<HttpClient> HttpClient::create(RequestSettings settings) {
  const CurlTransport* transport = TRY(load_transport());
  // With no_proxy set the transport ignores the proxy, so its URL is not checked either.
  if (settings.proxy && !settings.no_proxy) {
    TRY(transport->check_proxy_url(*settings.proxy));
  }
  std::string ca_bundle;
  if (settings.extra_ca_file) {
    // Trusting an extra CA must not drop the system store, so the two are
    // handed to libcurl as one bundle.
    if (const auto system_bundle = transport->system_ca_file(); !system_bundle.empty()) {
      // The added newline keeps the last line of a system file that lacks one from running into
      // the first line of the extra certificate.
      if (auto system = read_file(system_bundle)) ca_bundle = std::move(*system) + "\n";
    }
    ca_bundle += TRY(read_file(*settings.extra_ca_file));
  }
  return HttpClient(std::move(settings), std::move(ca_bundle), transport);
}

GetOutcome HttpClient::get(const std::string& url, const HttpHeaders& headers, const ResponseSink& sink) const {
  return transport_->get(settings_, ca_bundle_, updater_user_agent(), url, headers, sink);
}

}  // namespace quorvin
