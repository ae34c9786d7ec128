// The application as shipped plus what only the channel benchmark needs:
// - the plugin `stream` (tests/support/channel_stream), answering each
//   `send` with null, granted to the service's pages;
// - a scheme `streamraw`: `streamraw://localhost/<n>` answers the same n
//   bytes in one body, built completely before the answer (the one-fetch
//   baseline);
// - a scheme `streamed`, registered here on the web view's context:
//   `streamed://localhost/<n>/<chunk>` answers them as a stream (a pipe)
//   that a worker fills chunk by chunk while WebKit reads it (the streamed
//   baseline).
// Every road takes its bytes from the same producer on a worker thread, so
// the roads differ only in how the bytes reach the page.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bridge/page_bridge.h"
#include "shell/async_runtime.h"
#include "support/channel_stream/stream_plugin.h"

namespace quorvin {
namespace {

using testing::produce_stream_bytes;

SchemeResponse bytes_response() {
  SchemeResponse response;
  response.headers = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
  return response;
}

// The whole body, produced chunk by chunk on a worker, then one answer.
void answer_whole(std::uint64_t total, std::uint64_t chunk, SchemeResponder respond) {
  spawn_detached([total, chunk, respond = std::move(respond)] {
    SchemeResponse response = bytes_response();
    response.body.resize(total);
    for (std::uint64_t offset = 0; offset < total; offset += chunk) {
      produce_stream_bytes(offset, std::span(response.body).subspan(offset, std::min(chunk, total - offset)));
    }
    respond(std::move(response));
  });
}

// A body streamed through a pipe that a worker fills chunk by chunk. Main
// thread (WebKit calls scheme handlers there).
void answer_streamed(WebKitURISchemeRequest* request, gpointer) {
  unsigned long long total = 0, chunk = 0;
  int ends[2];
  if (std::sscanf(webkit_uri_scheme_request_get_path(request), "/%llu/%llu", &total, &chunk) != 2 || chunk == 0 ||
      pipe2(ends, O_CLOEXEC) != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "bad streamed request");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  GInputStream* stream = g_unix_input_stream_new(ends[0], TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  const int writer = ends[1];
  spawn_detached([total, chunk, writer] {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t offset = 0; offset < total; offset += chunk) {
      bytes.resize(std::min<std::uint64_t>(chunk, total - offset));
      produce_stream_bytes(offset, bytes);
      for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = write(writer, bytes.data() + written, bytes.size() - written);
        if (count < 0) {  // the page went away
          close(writer);
          return;
        }
        written += static_cast<std::size_t>(count);
      }
    }
    close(writer);
  });
}

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item && !found; item = item->next) found = find_web_view(GTK_WIDGET(item->data));
  g_list_free(children);
  return found;
}

// The application builds its web context privately; the streamed scheme is
// added to it once the main window's web view exists (long before the page
// asks for it: the first road of each round is another one).
gboolean register_streamed_scheme(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* item = windows; item && !view; item = item->next) view = find_web_view(GTK_WIDGET(item->data));
  g_list_free(windows);
  if (!view) return G_SOURCE_CONTINUE;
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_register_uri_scheme(context, "streamed", answer_streamed, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "streamed");
  return G_SOURCE_REMOVE;
}

class StreamIntegration : public PageIntegration {
 public:
  explicit StreamIntegration(std::shared_ptr<PageBridge> bridge) : bridge_(std::move(bridge)) {}

  std::vector<std::string> page_scripts(const std::string& window, const std::string& webview) override {
    g_timeout_add(10, register_streamed_scheme, nullptr);
    return bridge_->page_scripts(window, webview);
  }
  std::vector<std::string> uri_schemes() const override {
    auto schemes = bridge_->uri_schemes();
    schemes.push_back("streamraw");
    return schemes;
  }
  void handle_scheme_request(SchemeRequest request, SchemeResponder respond) override {
    if (!request.uri.starts_with("streamraw:")) return bridge_->handle_scheme_request(std::move(request), respond);
    unsigned long long total = 0;
    if (std::sscanf(request.path.c_str(), "/%llu", &total) == 1) {
      return answer_whole(total, 1 << 20, std::move(respond));
    }
    SchemeResponse refused = bytes_response();
    refused.status = 400;
    respond(std::move(refused));
  }
  void handle_script_message(const std::string& label, const std::string& url, std::string message) override {
    bridge_->handle_script_message(label, url, std::move(message));
  }
  void handle_document_committed(const std::string& label, const std::string& url) override {
    bridge_->handle_document_committed(label, url);
  }

 private:
  std::shared_ptr<PageBridge> bridge_;
};

}  // namespace
}  // namespace quorvin

int main(int argc, char** argv) {
  using namespace quorvin;
  std::signal(SIGPIPE, SIG_IGN);  // a page that stops reading a stream must not end the run
  StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.extra_plugins = {[] { return testing::make_stream_plugin(testing::StreamAnswer::Nothing); }};
  options.make_context = testing::context_granting_stream;
  options.make_page_integration = [](const AppHandle& app) -> std::shared_ptr<PageIntegration> {
    return std::make_shared<StreamIntegration>(PageBridge::create(app));
  };
  return run_application(std::move(options));
}
