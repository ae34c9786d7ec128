#include "launch/launch_router.h"

#include <nlohmann/json.hpp>

#include "base/url/url.h"
#include "config/main_window_label.h"
#include "launch/deep_link_plugin.h"
#include "shell/main_thread.h"

namespace quorvin {

std::optional<std::vector<std::string>> read_launch_urls(std::string_view payload_json) {
  // The reader allows surrounding whitespace and refuses anything else
  // after the value.
  const auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded() || !payload.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : payload) {
    if (!item.is_string() || !Url::can_parse(item.get_ref<const std::string&>())) return std::nullopt;
    urls.push_back(item.get<std::string>());
  }
  return urls;
}

std::optional<std::string> sign_in_callback_address(std::string_view service_base, std::string_view launch_url) {
  auto url = Url::parse(launch_url);
  if (!url || !url->query()) return std::nullopt;
  // The query stays as the parser serialised it: never decoded; the parse
  // below encodes what a special scheme's query must not hold raw.
  auto address = Url::parse(std::string(service_base) + "/auth/callback?" + *url->query());
  if (!address) return std::nullopt;
  return address->href();
}

void route_launch_urls(Application& app, std::string_view payload_json) {
  assert_main_thread();
  auto urls = read_launch_urls(payload_json);
  if (!urls) return;
  for (const auto& launch_url : *urls) {
    if (!Url::parse(launch_url)->query()) continue;
    auto window = app.find_window(kMainWindowLabel);
    if (!window) continue;
    auto address = sign_in_callback_address(app.context().config.service_url, launch_url);
    if (!address) continue;
    (void)window->navigate(std::move(*address));
  }
}

void register_launch_router(const AppHandle& app) {
  assert_main_thread();
  auto* plugin = deep_link_plugin(*app);
  if (!plugin) return;
  // A weak handle: the listener lives in the application it would otherwise
  // keep alive for ever.
  std::weak_ptr<Application> weak = app;
  plugin->on_open_url(app, [weak](const NativeEvent& event) {
    if (auto running = weak.lock()) route_launch_urls(*running, event.payload_json);
  });
}

}  // namespace quorvin
