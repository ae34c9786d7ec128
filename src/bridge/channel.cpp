#include "bridge/channel.h"

#include <charconv>

#include "bridge/bridge_names.h"
#include "bridge/channel_data.h"
#include "bridge/command_args.h"
#include "bridge/page_bridge.h"
#include "shell/application.h"

namespace quorvin {

struct Channel::Stream {
  Stream(std::uint32_t id, ScriptSink sink) : callback(id), evaluate(std::move(sink)) {}
  ~Stream() { end(); }

  void end() {
    if (closed.exchange(true)) return;
    evaluate(run_callback_script(callback, "{ end: true, index: " + std::to_string(next_index.load()) + " }"));
  }

  void deliver(std::string message_expression, std::uint32_t index) {
    evaluate(run_callback_script(callback,
                                 "{ message: " + message_expression + ", index: " + std::to_string(index) + " }"));
  }

  // The page fetches the body with the reserved command and hands the
  // answer to the callback; a failure only reaches the page console.
  void deliver_by_fetch(std::uint32_t data_id, std::uint32_t index) {
    const std::string bridge = std::string("window['") + bridge_names::kBridgeObject + "']";
    evaluate(bridge + ".invoke('" + bridge_names::kFetchChannelDataCommand + "', null, { headers: { '" +
             bridge_names::kChannelIdHeader + "': '" + std::to_string(data_id) + "' } }).then((response) => " +
             bridge + ".runCallback(" + std::to_string(callback) + ", { message: response, index: " +
             std::to_string(index) + " })).catch((error) => console.error(error));");
  }

  const std::uint32_t callback;
  const ScriptSink evaluate;
  std::atomic<std::uint32_t> next_index{0};
  std::atomic<bool> closed{false};
};

Result<std::uint32_t> parse_channel_value(const nlohmann::json& value) {
  auto refuse = [&value] {
    const std::string shown =
        value.is_string() ? value.get<std::string>()
                          : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fail("invalid channel value `" + shown + "`, expected a string in the `__CHANNEL__:ID` format");
  };
  if (!value.is_string()) return refuse();
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return refuse();
  text.remove_prefix(kChannelPrefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return refuse();
  return id;
}

Channel::Channel(std::uint32_t callback_id, ScriptSink sink)
    : stream_(std::make_shared<Stream>(callback_id, std::move(sink))) {}

Result<Channel> Channel::from_arg(const Invocation& call, std::string_view name) {
  auto value = arg<nlohmann::json>(call, name);
  if (!value) return std::move(value).take_error();
  auto id = parse_channel_value(*value);
  // The channel's own text, as pages match it; no argument prefix.
  if (!id) return fail(id.error());
  std::weak_ptr<Application> app = call.app;
  return Channel(*id, [app, label = call.webview_label](std::string script) {
    auto running = app.lock();
    if (!running) return;
    if (auto window = running->find_window(label)) window->evaluate_script(std::move(script));
  });
}

std::uint32_t Channel::id() const { return stream_->callback; }

void Channel::send(const nlohmann::json& message) const {
  if (stream_->closed) return;
  const std::uint32_t index = stream_->next_index.fetch_add(1);
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() < kDirectJsonLimit) return stream_->deliver(std::move(text), index);
  stream_->deliver_by_fetch(ChannelDataQueue::instance().store(std::move(text)), index);
}

void Channel::send_raw(Bytes bytes) const {
  if (stream_->closed) return;
  const std::uint32_t index = stream_->next_index.fetch_add(1);
  if (bytes.size() < kDirectRawLimit) {
    return stream_->deliver("new Uint8Array(" + nlohmann::json(bytes).dump() + ").buffer", index);
  }
  stream_->deliver_by_fetch(ChannelDataQueue::instance().store(std::move(bytes)), index);
}

void Channel::close() const { stream_->end(); }

}  // namespace quorvin
