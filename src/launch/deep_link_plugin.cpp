#include "launch/deep_link_plugin.h"

#include "base/url/url.h"
#include "bridge/command_args.h"
#include "shell/application.h"

namespace quorvin {
namespace {

// Registration of schemes at run time exists on other platforms only.
void unsupported_platform(const Invocation& call) {
  auto protocol = arg<std::string>(call, "protocol");
  if (!protocol) return call.reject(protocol.error());
  call.reject("unsupported platform");
}

}  // namespace

DeepLinkPlugin::DeepLinkPlugin() {
  commands_["get_current"] = [this](const Invocation& call) {
    auto urls = current();
    call.resolve(urls ? nlohmann::json(*urls) : nlohmann::json(nullptr));
  };
  commands_["register"] = unsupported_platform;
  commands_["unregister"] = unsupported_platform;
  commands_["is_registered"] = unsupported_platform;
}

Result<void> DeepLinkPlugin::initialize(const std::shared_ptr<Application>&, const nlohmann::json& section) {
  auto settings = TRY(decode_deep_link_settings(section));
  settings_ = std::move(settings);
  return success();
}

void DeepLinkPlugin::on_event(const std::shared_ptr<Application>& app, const RunEvent& event) {
  if (event.kind == RunEventKind::Opened) handle_opened(app, event.urls);
}

void DeepLinkPlugin::handle_opened(const std::shared_ptr<Application>& app, const std::vector<std::string>& texts) {
  // Every URL that parses is announced, whatever its scheme; the others are
  // dropped without a word. An empty batch is still an announcement.
  std::vector<std::string> batch;
  for (const auto& text : texts) {
    if (auto url = Url::parse(text)) batch.push_back(url->href());
  }
  const std::string payload = event_payload_json(nlohmann::json(batch));
  if (auto bus = event_bus(*app)) {
    // Pages hear of the batch before the router acts on it; only pages of
    // the service's own origin do, since a launch URL carries the result of
    // a sign-in, and a page of another origin the view may show must not
    // have it even if it were allowed to listen.
    bus->deliver_to_pages(kLaunchUrlEvent, std::nullopt, payload, EventBus::Documents::ServiceOnly);
    bus->deliver_to_native(kLaunchUrlEvent, std::nullopt, payload);
  }
  std::vector<std::pair<std::uint32_t, std::shared_ptr<NativeListener>>> listeners;
  {
    std::lock_guard lock(mutex_);
    current_ = std::move(batch);
    listeners = open_url_listeners_;
  }
  for (const auto& [id, listener] : listeners) (*listener)(NativeEvent{kLaunchUrlEvent, payload, id});
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::optional<std::uint32_t> DeepLinkPlugin::on_open_url(const std::shared_ptr<Application>& app,
                                                         NativeListener listener) {
  // Kept here rather than on the event bus, where page emissions arrive too.
  if (!event_bus(*app)) return std::nullopt;
  const std::uint32_t id = EventBus::next_event_id();
  std::lock_guard lock(mutex_);
  open_url_listeners_.emplace_back(id, std::make_shared<NativeListener>(std::move(listener)));
  return id;
}

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

DeepLinkPlugin* deep_link_plugin(const Application& app) { return app.find_plugin<DeepLinkPlugin>(); }

}  // namespace quorvin
