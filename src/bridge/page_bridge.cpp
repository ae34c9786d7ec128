#include "bridge/page_bridge.h"

#include "base/fatal.h"
#include "base/url/url.h"
#include "bridge/bridge_names.h"
#include "bridge/injected_scripts.h"
#include "bridge/ipc_scheme.h"
#include "bridge/posted_message.h"

namespace quorvin {
namespace {

// Answers a call made through the custom scheme with an HTTP response.
class SchemeCallResponder : public Responder {
 public:
  explicit SchemeCallResponder(SchemeResponder respond) : respond_(std::move(respond)) {}

 protected:
  void deliver(InvokeResponse response) override { respond_(ipc_response(response)); }

 private:
  SchemeResponder respond_;
};

// Answers a posted call by running its callback in the page.
class PostedCallResponder : public Responder {
 public:
  PostedCallResponder(std::weak_ptr<PageBridge> bridge, std::string webview_label, std::uint32_t callback,
                      std::uint32_t error)
      : bridge_(std::move(bridge)), label_(std::move(webview_label)), callback_(callback), error_(error) {}

 protected:
  void deliver(InvokeResponse response) override {
    auto bridge = bridge_.lock();
    if (!bridge) return;
    std::string script;
    switch (response.kind) {
      case InvokeResponse::Kind::JsonSuccess:
        script = run_callback_script(callback_, response.json_text);
        break;
      case InvokeResponse::Kind::RawSuccess:
        script = run_callback_script(callback_, nlohmann::json(response.bytes).dump());
        break;
      case InvokeResponse::Kind::Failure:
        script = run_callback_script(error_, response.json_text);
        break;
    }
    bridge->evaluate_in(label_, std::move(script));
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::string label_;
  std::uint32_t callback_;
  std::uint32_t error_;
};

}  // namespace

std::string run_callback_script(std::uint32_t id, const std::string& value_json) {
  return "window['" + std::string(bridge_names::kBridgeObject) + "'].runCallback(" + std::to_string(id) + ", " +
         value_json + ");";
}

std::shared_ptr<PageBridge> PageBridge::create(const AppHandle& app) {
  auto authority = PermissionAuthority::create(app->context().permissions, app->context().config);
  if (!authority) fatal("error while running application: " + authority.error());
  auto dispatcher = std::make_shared<Dispatcher>(
      app, std::make_shared<const PermissionAuthority>(std::move(authority).value()), app->invoke_key());
  return std::make_shared<PageBridge>(app, std::move(dispatcher));
}

PageBridge::PageBridge(std::weak_ptr<Application> app, std::shared_ptr<Dispatcher> dispatcher)
    : app_(std::move(app)), dispatcher_(std::move(dispatcher)) {}

std::vector<std::string> PageBridge::page_scripts(const std::string& window_label, const std::string& webview_label) {
  auto app = app_.lock();
  if (!app) return {};
  InjectedScriptOptions options;
  options.invoke_key = app->invoke_key();
  options.window_label = window_label;
  options.webview_label = webview_label;
  options.freeze_prototype = app->context().config.freeze_prototype;
  options.bridge_pattern = app->context().config.bridge_pattern;
  for (const auto& plugin : app->plugins()) {
    if (auto script = plugin->page_script()) options.plugin_scripts.push_back(std::move(*script));
  }
  return build_injected_scripts(options);
}

std::vector<std::string> PageBridge::uri_schemes() const { return {kIpcScheme}; }

void PageBridge::handle_scheme_request(SchemeRequest request, SchemeResponder respond) {
  auto parsed = parse_ipc_request(request);
  if (auto* immediate = std::get_if<SchemeResponse>(&parsed)) return respond(std::move(*immediate));
  dispatcher_->dispatch(std::move(std::get<InvokeRequest>(parsed)),
                        std::make_shared<SchemeCallResponder>(std::move(respond)));
}

void PageBridge::handle_script_message(const std::string& webview_label, const std::string& page_url,
                                       std::string message) {
  auto call = parse_posted_message(message);
  if (!call) {
    // A malformed message gets no answer; the page learns why in its console.
    evaluate_in(webview_label, "console.error(" + nlohmann::json(call.error()).dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace) +
                                   ");");
    return;
  }
  // WebKitGTK does not say which frame posted; frames other than the top one
  // lack the invoke key, so the web view's own address stands for the caller.
  if (auto url = Url::parse(page_url)) {
    call->origin = url->origin();
  } else {
    call->origin = page_url;
  }
  call->webview_label = webview_label;
  auto responder = std::make_shared<PostedCallResponder>(
      weak_from_this(), webview_label, call->callback, call->error);
  dispatcher_->dispatch(std::move(call).value(), std::move(responder));
}

void PageBridge::evaluate_in(const std::string& webview_label, std::string script) const {
  auto app = app_.lock();
  if (!app) return;
  if (auto window = app->find_window(webview_label)) window->evaluate_script(std::move(script));
}

}  // namespace quorvin
