#include "bridge/page_bridge.h"

#include "base/fatal.h"
#include "base/url/url.h"
#include "bridge/bridge_names.h"
#include "bridge/injected_scripts.h"
#include "bridge/ipc_scheme.h"
#include "bridge/page_state.h"
#include "bridge/posted_message.h"
#include "bridge/resource_table.h"
#include "shell/app_builder.h"
#include "shell/main_thread.h"

namespace quorvin {
namespace {

// The bridge object's member through which the shell talks to the transport
// script of one document: its posted-message key and the answers to its
// posted calls.
constexpr const char* kDocumentMember = "__quorvin_document__";

// Answers a call made through the custom scheme with an HTTP response.
class SchemeCallResponder : public Responder {
 public:
  explicit SchemeCallResponder(SchemeResponder respond) : respond_(std::move(respond)) {}

 protected:
  void deliver(InvokeResponse response) override { respond_(ipc_response(std::move(response))); }

 private:
  SchemeResponder respond_;
};

// Answers a posted call by running its callback in the page, if the page
// is still the document that made the call.
class PostedCallResponder : public Responder {
 public:
  PostedCallResponder(std::weak_ptr<PageBridge> bridge, std::string webview_label, std::string document_key,
                      std::uint32_t callback, std::uint32_t error)
      : bridge_(std::move(bridge)),
        label_(std::move(webview_label)),
        document_key_(std::move(document_key)),
        callback_(callback),
        error_(error) {}

 protected:
  void deliver(InvokeResponse response) override {
    auto bridge = bridge_.lock();
    if (!bridge) return;
    PageCall answer;
    switch (response.kind) {
      case InvokeResponse::Kind::JsonSuccess:
        answer = posted_answer_call(document_key_, callback_, response.json_text);
        break;
      case InvokeResponse::Kind::RawSuccess:
        answer = posted_answer_call(document_key_, callback_, nlohmann::json(response.bytes).dump());
        break;
      case InvokeResponse::Kind::Failure:
        answer = posted_answer_call(document_key_, error_, response.json_text);
        break;
    }
    bridge->call_in(label_, std::move(answer));
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::string label_;
  std::string document_key_;
  std::uint32_t callback_;
  std::uint32_t error_;
};

}  // namespace

std::string document_key_script(const std::string& key) {
  const std::string bridge = std::string("window['") + bridge_names::kBridgeObject + "']";
  return "(function () { const entry = " + bridge + " && " + bridge + "['" + kDocumentMember +
         "']; if (entry) entry.key(" + nlohmann::json(key).dump() + "); })();";
}

PageCall posted_answer_call(const std::string& document_key, std::uint32_t id, const std::string& value_json) {
  return {{bridge_names::kBridgeObject, kDocumentMember, "answer"},
          {nlohmann::json(document_key).dump(), std::to_string(id), value_json}};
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
  assert_main_thread();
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
  assert_main_thread();
  // The Origin header, which WebKit sets from the document that made the
  // request and pages cannot forge, classifies the caller; the run's key
  // only keeps out callers without the bridge, and is checked before the
  // body is read.
  auto parsed = parse_ipc_request(std::move(request),
                                  [this](const std::string& key) { return dispatcher_->admit_key_or_log(key); });
  if (auto* immediate = std::get_if<SchemeResponse>(&parsed)) return respond(std::move(*immediate));
  if (auto* call = std::get_if<InvokeRequest>(&parsed)) {
    return dispatcher_->dispatch_admitted(std::move(*call), std::make_shared<SchemeCallResponder>(std::move(respond)));
  }
  // A wrong key: the call is never answered, but its request is finished
  // now, its body unread. Left open, the engine would hold the request and
  // everything it carried until the window closes, and any frame can send
  // such requests.
  respond(ipc_dropped_call_response());
}

void PageBridge::handle_script_message(const std::string& webview_label, const std::string& page_url,
                                       std::string message) {
  assert_main_thread();
  auto call = parse_posted_message(message);
  if (!call) {
    // A malformed message gets no answer; the page learns why in its console.
    evaluate_in(webview_label,
                "console.error(" +
                    nlohmann::json(call.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");");
    return;
  }
  // WebKitGTK does not say which frame or document posted. Frames other than
  // the top one lack the key; a top-level document that is being replaced
  // still holds its own key, which died at the commit of its successor, so
  // what is left is the document that committed last, at `page_url`.
  auto document = document_keys_.find(webview_label);
  if (document == document_keys_.end() || !document->second) return;
  if (!dispatcher_->admit_key_or_log(call->invoke_key, *document->second)) return;
  call->origin = origin_of(page_url);
  call->webview_label = webview_label;
  auto responder = std::make_shared<PostedCallResponder>(weak_from_this(), webview_label, *document->second,
                                                         call->callback, call->error);
  dispatcher_->dispatch_admitted(std::move(call).value(), std::move(responder));
}

const std::string& PageBridge::origin_of(const std::string& page_url) {
  if (page_url != last_page_url_) {
    auto url = Url::parse(page_url);
    last_origin_ = url ? url->origin() : page_url;
    last_page_url_ = page_url;
  }
  return last_origin_;
}

void PageBridge::handle_document_committed(const std::string& webview_label, const std::string&) {
  assert_main_thread();
  // What the document before held by number goes with it: no later document
  // can name its listeners, resources or unfetched channel messages, and
  // they would otherwise be delivered to, or kept, until the window closes
  // (the messages for good). A page that wants a tray or menu again asks
  // for it by id. A message of the old document's channel that is fetched
  // after this point fails in the new document's console, as its delivery
  // to an unknown callback would; its channels send nothing more.
  if (auto app = app_.lock()) {
    auto pages = page_state(*app);
    pages->epochs.advance(webview_label);
    pages->channel_data.drop_owned_by(webview_label);
    // Listener records are the exception: the page left may come back from
    // the back/forward cache, listeners and all, and must hear again. Each
    // delivery names its document's key and runs nowhere else, so keeping
    // them gives nothing to the page shown meanwhile; only the records of a
    // few recent documents are kept.
    if (auto bus = pages->event_bus()) bus->document_committed(webview_label);
    if (auto table = pages->resource_tables.table_of(*app, webview_label)) table->clear();
  }
  auto key = draw_invoke_key(system_entropy);
  if (!key) {
    // Without a key this document cannot post; its calls over the scheme
    // still work.
    document_keys_[webview_label] = std::nullopt;
    return;
  }
  document_keys_[webview_label] = *key;
  evaluate_in(webview_label, document_key_script(*key));
}

void PageBridge::call_in(const std::string& webview_label, PageCall call) const {
  auto app = app_.lock();
  if (!app) return;
  if (auto window = app->find_window(webview_label)) window->call_in_page(std::move(call));
}

void PageBridge::evaluate_in(const std::string& webview_label, std::string script) const {
  auto app = app_.lock();
  if (!app) return;
  if (auto window = app->find_window(webview_label)) window->evaluate_script(std::move(script));
}

}  // namespace quorvin
