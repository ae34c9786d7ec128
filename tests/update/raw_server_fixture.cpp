/*
 * Serves raw bytes on loopback from one background thread. The constructor binds the port and then
 * starts serve(), which takes one connection at a time, reads a single request head, lets the
 * responder write through a callback, and closes. Accept, handshake, reads and writes share one
 * cancellable, so cancelling it in the destructor unblocks the thread when it waits in any of
 * them.
 */
#include "raw_server_fixture.h"

#include <stdexcept>
#include <vector>

#include "shell/glib_ptr.h"
#include "update_server_fixture.h"

namespace quorvin::testing {

// Each header must bring its own CRLF, because the Connection line is joined straight on; an empty
// string stands for no headers.
std::string raw_head(const std::string& status_line, const std::string& headers) {
  return status_line + "\r\n" + headers + "Connection: close\r\n\r\n";
}

RawServer::RawServer(bool tls, Responder responder) : tls_(tls), responder_(std::move(responder)) {
  gerror_ptr error;
  if (tls_) {
    const auto& pki = TestPki::get();
    certificate_ = g_tls_certificate_new_from_files(pki.server_cert.c_str(), pki.server_key.c_str(), out_ptr(error));
    if (certificate_ == nullptr) throw std::runtime_error(std::string("raw server certificate: ") + error->message);
  }
  listener_ = g_socket_listener_new();
  cancellable_ = g_cancellable_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 asks the system for a free port, and only `effective` holds the one it chose.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* effective = nullptr;
  const bool listening = g_socket_listener_add_address(listener_, address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                                       nullptr, &effective, out_ptr(error));
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) throw std::runtime_error(std::string("raw server could not listen: ") + error->message);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  // Started last, since serve() reads the listener, the cancellable and the certificate without a
  // lock.
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  g_cancellable_cancel(cancellable_);
  // The join comes before the releases below, as the thread uses these objects until serve()
  // returns.
  thread_.join();
  g_socket_listener_close(listener_);
  g_object_unref(listener_);
  g_object_unref(cancellable_);
  if (certificate_ != nullptr) g_object_unref(certificate_);
}

std::string RawServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::serve() {
  for (;;) {
    GSocketConnection* connection = g_socket_listener_accept(listener_, nullptr, cancellable_, nullptr);
    if (connection == nullptr) return;
    GIOStream* stream = G_IO_STREAM(connection);
    GIOStream* secure = nullptr;
    if (tls_) {
      secure = g_tls_server_connection_new(stream, certificate_, nullptr);
      // A client that rejects the certificate loses only its own connection; the loop goes on to
      // the next.
      if (secure == nullptr || !g_tls_connection_handshake(G_TLS_CONNECTION(secure), cancellable_, nullptr)) {
        if (secure != nullptr) g_object_unref(secure);
        g_object_unref(connection);
        continue;
      }
      stream = secure;
    }
    GInputStream* in = g_io_stream_get_input_stream(stream);
    GOutputStream* out = g_io_stream_get_output_stream(stream);
    std::string head;
    char buffer[4096];
    // The blank line may arrive split over two reads, so the whole head is searched each time.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const gssize count = g_input_stream_read(in, buffer, sizeof buffer, cancellable_, nullptr);
      if (count <= 0) break;
      head.append(buffer, static_cast<std::size_t>(count));
    }
    bool open = head.find("\r\n\r\n") != std::string::npos;
    if (open) {
      responder_(head, [&](std::string_view bytes) {
        if (!open) return false;
        gsize written = 0;
        // A failed write still reports the bytes that went out before it, so they are counted; a
        // response head sent this way counts too.
        open = g_output_stream_write_all(out, bytes.data(), bytes.size(), &written, cancellable_, nullptr);
        bytes_written_ += written;
        return open;
      });
    }
    g_io_stream_close(stream, nullptr, nullptr);
    if (secure != nullptr) g_object_unref(secure);
    g_object_unref(connection);
  }
}

}  // namespace quorvin::testing
