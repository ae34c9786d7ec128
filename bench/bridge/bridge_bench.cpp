// The application as shipped, with three additions that exist only here:
// a plugin `bench` whose `noop` command is granted to the service's pages, an
// `benchecho` scheme that returns the request body, and posted messages that
// start with "bench:" answered straight away by evaluating script. The page
// compares calls through the bridge with those bare transports.
#include <memory>

#include "bridge/page_bridge.h"
#include "config/permission_data.h"
#include "app/startup.h"

namespace quorvin {
namespace {

class BenchPlugin : public Plugin {
 public:
  std::string name() const override { return "bench"; }
  const CommandTable& commands() const override {
    static const CommandTable table = {{"noop", [](const Invocation& call) { call.resolve(nullptr); }}};
    return table;
  }
};

class BenchIntegration : public PageIntegration {
 public:
  BenchIntegration(std::weak_ptr<Application> app, std::shared_ptr<PageBridge> bridge)
      : app_(std::move(app)), bridge_(std::move(bridge)) {}

  std::vector<std::string> page_scripts(const std::string& window, const std::string& webview) override {
    return bridge_->page_scripts(window, webview);
  }
  std::vector<std::string> uri_schemes() const override {
    auto schemes = bridge_->uri_schemes();
    schemes.push_back("benchecho");
    return schemes;
  }
  void handle_scheme_request(SchemeRequest request, SchemeResponder respond) override {
    if (!request.uri.starts_with("benchecho:")) return bridge_->handle_scheme_request(std::move(request), respond);
    SchemeResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
    response.body = std::move(request.body);
    respond(std::move(response));
  }
  void handle_script_message(const std::string& label, const std::string& url, std::string message) override {
    if (!message.starts_with("bench:")) return bridge_->handle_script_message(label, url, std::move(message));
    bridge_->evaluate_in(label, "window.__benchPong(" + message.substr(6) + ");");
  }
  void handle_document_committed(const std::string& label, const std::string& url) override {
    bridge_->handle_document_committed(label, url);
  }

 private:
  std::weak_ptr<Application> app_;
  std::shared_ptr<PageBridge> bridge_;
};

}  // namespace
}  // namespace quorvin

int main(int argc, char** argv) {
  using namespace quorvin;
  StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.extra_plugins = {[] { return std::make_unique<BenchPlugin>(); }};
  options.make_page_integration = [](const AppHandle& app) -> std::shared_ptr<PageIntegration> {
    PermissionData permissions = app->context().permissions;
    permissions.grants["plugin:bench|noop"] = {GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
    auto authority = PermissionAuthority::create(permissions, app->context().config);
    auto dispatcher = std::make_shared<Dispatcher>(
        app, std::make_shared<const PermissionAuthority>(std::move(authority).value()), app->invoke_key());
    return std::make_shared<BenchIntegration>(app, std::make_shared<PageBridge>(app, std::move(dispatcher)));
  };
  return run_application(std::move(options));
}
