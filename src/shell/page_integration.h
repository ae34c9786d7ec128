// How the layer above the shell joins each web view: the scripts injected at
// document start, the custom URI schemes it answers, and the script messages
// pages post to it. The backend calls these on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvin {

// A request a page made to one of the integration's URI schemes.
struct SchemeRequest {
  std::string webview_label;  // empty when the web view is already gone
  std::string method;
  std::string uri;
  std::string path;                            // still percent-encoded, with its leading "/"
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
  // The body was longer than kMaxSchemeRequestBody; `body` holds only what
  // was read up to then.
  bool body_too_large = false;
  // Main thread, and only while handle_scheme_request runs. Reads the body
  // into `body` (and `body_too_large`). The backend leaves the body unread
  // until the integration asks, so that a request it refuses from its
  // headers costs no reading and no copy of what it sent. Empty when `body`
  // already holds the body.
  std::function<void(SchemeRequest&)> read_body;
};

// The longest request body a page may send to a URI scheme: far above any
// real call (images and files travel as bytes), far below what would starve
// the machine's memory.
inline constexpr std::size_t kMaxSchemeRequestBody = std::size_t{64} << 20;

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::vector<std::uint8_t> body;
};

// Finishes a scheme request, at most once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

class PageIntegration {
 public:
  virtual ~PageIntegration() = default;

  // Main thread. Scripts for a new web view, in order, injected at document
  // start into the top frame only.
  virtual std::vector<std::string> page_scripts(const std::string& window_label, const std::string& webview_label) = 0;

  // Main thread. URI schemes to register, answered by handle_scheme_request.
  virtual std::vector<std::string> uri_schemes() const = 0;

  // Main thread.
  virtual void handle_scheme_request(SchemeRequest request, SchemeResponder respond) = 0;

  // Main thread. A string a page posted to the `ipc` message handler;
  // `page_url` is the address of the web view's last committed load: the
  // document that runs there, never the target of a navigation under way.
  virtual void handle_script_message(const std::string& webview_label, const std::string& page_url,
                                     std::string message) = 0;

  // Main thread. A new document committed in the web view's top frame (a
  // load, a reload, or a page restored from history), at `page_url`; from
  // now on the documents before it are gone or going.
  virtual void handle_document_committed(const std::string& webview_label, const std::string& page_url) = 0;
};

}  // namespace quorvin
