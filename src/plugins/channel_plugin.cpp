#include "plugins/channel_plugin.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "bridge/bridge_names.h"
#include "bridge/ipc_scheme.h"
#include "bridge/page_state.h"

namespace quorvin {
namespace {

class ChannelPlugin : public Plugin {
 public:
  ChannelPlugin() {
    commands_["fetch"] = [](const Invocation& call) { fetch_channel_data(call, page_state(*call.app)->channel_data); };
    commands_["fetch_many"] = [](const Invocation& call) {
      fetch_many_channel_data(call, page_state(*call.app)->channel_data);
    };
  }
  std::string name() const override { return bridge_names::kChannelPlugin; }
  const CommandTable& commands() const override { return commands_; }

 private:
  CommandTable commands_;
};

// The data ids of a fetch_many header: 1 to kFetchManyMostIds decimals
// separated by ",". Nothing when the list is of another form.
std::optional<std::vector<std::uint32_t>> parse_id_list(std::string_view text) {
  std::vector<std::uint32_t> ids;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::uint32_t id = 0;
    if (ids.size() == kFetchManyMostIds || !parse_u32(text.substr(0, comma), id)) return std::nullopt;
    ids.push_back(id);
    if (comma == std::string_view::npos) return ids;
    text.remove_prefix(comma + 1);
  }
}

void append_u32_le(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

void fetch_channel_data(const Invocation& call, ChannelDataQueue& queue) {
  auto header = call.headers.find(ascii_lowercase(bridge_names::kChannelIdHeader));
  std::uint32_t id = 0;
  if (header == call.headers.end() || !parse_u32(header->second, id)) {
    return call.reject("missing channel id header");
  }
  // Checked against the owner, not only looked up: the fetch must come from
  // the document the channel belongs to, which its delivery key names.
  auto body = queue.take(id, {call.webview_label, call.delivery_key});
  if (!body) return call.reject("data not found");
  if (auto* json_text = std::get_if<std::string>(&*body)) {
    return call.responder->respond(InvokeResponse{InvokeResponse::Kind::JsonSuccess, std::move(*json_text), {}});
  }
  call.responder->respond(InvokeResponse::raw(std::move(std::get<Bytes>(*body))));
}

void fetch_many_channel_data(const Invocation& call, ChannelDataQueue& queue) {
  auto header = call.headers.find(ascii_lowercase(bridge_names::kChannelIdHeader));
  auto ids = header == call.headers.end() ? std::nullopt : parse_id_list(header->second);
  if (!ids) return call.reject("missing channel id header");
  // The same owner check as a single fetch, for every id. A message whose
  // length the answer cannot state stays for a single fetch.
  auto taken = queue.take_bytes(*ids, {call.webview_label, call.delivery_key}, kFetchManyNotTaken - 1);
  std::size_t size = 4 * taken.size();
  for (const auto& body : taken) size += body ? body->size() : 0;
  Bytes answer;
  answer.reserve(size);
  for (const auto& body : taken)
    append_u32_le(answer, body ? static_cast<std::uint32_t>(body->size()) : kFetchManyNotTaken);
  for (const auto& body : taken) {
    if (body) answer.insert(answer.end(), body->begin(), body->end());
  }
  call.responder->respond(InvokeResponse::raw(std::move(answer)));
}

std::unique_ptr<Plugin> make_channel_plugin() { return std::make_unique<ChannelPlugin>(); }

}  // namespace quorvin
