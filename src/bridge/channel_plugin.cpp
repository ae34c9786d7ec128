#include "bridge/channel_plugin.h"

#include "base/ascii.h"
#include "bridge/bridge_names.h"
#include "bridge/channel_data.h"
#include "bridge/ipc_scheme.h"

namespace quorvin {
namespace {

class ChannelPlugin : public Plugin {
 public:
  ChannelPlugin() { commands_["fetch"] = fetch_channel_data; }
  std::string name() const override { return bridge_names::kChannelPlugin; }
  const CommandTable& commands() const override { return commands_; }

 private:
  CommandTable commands_;
};

}  // namespace

void fetch_channel_data(const Invocation& call) {
  auto header = call.headers.find(ascii_lowercase(bridge_names::kChannelIdHeader));
  std::uint32_t id = 0;
  if (header == call.headers.end() || !parse_u32(header->second, id)) {
    return call.reject("missing channel id header");
  }
  // Checked against the owner, not only looked up: the fetch must come from
  // the document the channel belongs to, which its delivery key names.
  auto body = ChannelDataQueue::instance().take(id, {call.webview_label, call.delivery_key});
  if (!body) return call.reject("data not found");
  if (auto* json_text = std::get_if<std::string>(&*body)) {
    return call.responder->respond(InvokeResponse{InvokeResponse::Kind::JsonSuccess, std::move(*json_text), {}});
  }
  call.responder->respond(InvokeResponse::raw(std::move(std::get<Bytes>(*body))));
}

std::unique_ptr<Plugin> make_channel_plugin() { return std::make_unique<ChannelPlugin>(); }

}  // namespace quorvin
