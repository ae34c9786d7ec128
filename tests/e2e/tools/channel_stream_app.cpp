// The application as shipped plus two things that exist only in this test
// build, never in the shipped binary:
// - the plugin `stream` (support/channel_stream), answering each `send` with
//   the bytes and their checksum, granted to the service's pages of window
//   "main";
// - a scheme `streamraw` whose `streamraw://localhost/<n>` answers the same n
//   bytes in one response, the bare-transport baseline of the channel
//   benchmark.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bridge/page_bridge.h"
#include "support/channel_stream/stream_plugin.h"

namespace quorvin {
namespace {

class StreamIntegration : public PageIntegration {
 public:
  explicit StreamIntegration(std::shared_ptr<PageBridge> bridge) : bridge_(std::move(bridge)) {}

  std::vector<std::string> page_scripts(const std::string& window, const std::string& webview) override {
    return bridge_->page_scripts(window, webview);
  }
  std::vector<std::string> uri_schemes() const override {
    auto schemes = bridge_->uri_schemes();
    schemes.push_back("streamraw");
    return schemes;
  }
  void handle_scheme_request(SchemeRequest request, SchemeResponder respond) override {
    if (!request.uri.starts_with("streamraw:")) return bridge_->handle_scheme_request(std::move(request), respond);
    SchemeResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
    try {
      response.body.resize(std::stoull(request.path.substr(1)));
      testing::produce_stream_bytes(0, response.body);
    } catch (const std::exception&) {
      response.status = 400;
    }
    respond(std::move(response));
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
  StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.extra_plugins = {[] { return testing::make_stream_plugin(testing::StreamAnswer::BytesAndChecksum); }};
  options.make_context = testing::context_granting_stream;
  options.make_page_integration = [](const AppHandle& app) -> std::shared_ptr<PageIntegration> {
    return std::make_shared<StreamIntegration>(PageBridge::create(app));
  };
  return run_application(std::move(options));
}
