// The demo hosted service: its pages, sign-in cookie, test endpoints and an
// optional folder of static files, served over https on 127.0.0.1.
#pragma once

#include <libsoup/soup.h>

#include <memory>

#include "base/result.h"
#include "options.h"
#include "request_log.h"
#include "shell/glib_ptr.h"

namespace quorvin::demo {

class DemoService {
 public:
  // Loads the certificate and starts listening on the GLib main context of
  // the calling thread. Main thread only.
  static Result<std::unique_ptr<DemoService>> create(Options options, RequestLog log);

  // The port actually bound (differs from the option when that was 0).
  // Main thread only.
  int port() const { return port_; }

  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;
  ~DemoService();

 private:
  DemoService(Options options, RequestLog log);

  static void on_request(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                         gpointer self);
  void handle(SoupServerMessage* message, const char* path);

  void serve_root(SoupServerMessage* message);
  void serve_callback(SoupServerMessage* message, const char* raw_query);
  void serve_sign_out(SoupServerMessage* message);
  void serve_set_cookie(SoupServerMessage* message, const char* raw_query);
  void serve_echo(SoupServerMessage* message, const char* path, const char* raw_query);
  void serve_page(SoupServerMessage* message, const char* file_name);
  // Serves the file below `folder` that `path` names after `prefix`.
  void serve_file(SoupServerMessage* message, const char* path, const std::string& folder, std::string_view prefix);
  void serve_not_found(SoupServerMessage* message, const char* path);

  // Reads a page from the pages folder on every request, so edits show at once.
  Result<std::string> read_page(const char* file_name) const;

  Options options_;
  RequestLog log_;
  gobject_ptr<SoupServer> server_;
  int port_ = 0;
};

}  // namespace quorvin::demo
