// A loopback server that writes exactly the bytes a test gives it, for the
// answers a well-behaved HTTP library will not produce: a body that never
// ends, a Content-Length that lies, a plain-http server for a redirect to
// land on. HTTPS (with the test CA's certificate) or plain HTTP.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvin::testing {

class RawServer {
 public:
  // Writes to the client; false once the client has gone (or the server is
  // stopping), so a writer that loops for ever ends with the transfer.
  using Write = std::function<bool(std::string_view bytes)>;
  // Called once per request with the request's head (request line and
  // headers); writes the whole response.
  using Responder = std::function<void(const std::string& request_head, const Write& write)>;

  RawServer(bool tls, Responder responder);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // "https://127.0.0.1:<port>" or "http://…" + path.
  std::string url(const std::string& path) const;
  // Body bytes written by all responses so far (what a writer passed to
  // Write and the client accepted).
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  void serve();

  bool tls_;
  Responder responder_;
  GSocketListener* listener_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  GTlsCertificate* certificate_ = nullptr;
  int port_ = 0;
  std::atomic<std::uint64_t> bytes_written_{0};
  std::thread thread_;
};

// A response head with the given status line and headers, ready to write.
std::string raw_head(const std::string& status_line, const std::string& headers);

}  // namespace quorvin::testing
