/*
 * Streams generated bytes to a page channel from a worker task and then answers the command. The
 * arguments are checked on the calling side first, so a bad call is rejected before anything is
 * sent. The bytes follow from their offset alone, and the optional checksum is built up message by
 * message in sending order.
 */
#include "support/channel_stream/stream_plugin.h"

#include <algorithm>
#include <string>

#include "bridge/channel.h"
#include "bridge/command_args.h"
#include "config/permission_data.h"
#include "shell/async_runtime.h"

namespace quorvin::testing {
namespace {

// 32-bit FNV-1a: the page computes the same over what it received.
std::uint32_t fnv1a(std::uint32_t hash, const Bytes& bytes) {
  // Unsigned 32-bit arithmetic wraps, as the hash requires.
  for (auto byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

class StreamPlugin : public Plugin {
 public:
  explicit StreamPlugin(StreamAnswer answer) : answer_(answer) {}

  std::string name() const override { return "stream"; }
  const CommandTable& commands() const override { return table_; }

 private:
  void send(const Invocation& call) const {
    auto channel = Channel::from_arg(call, "onData");
    if (!channel) return call.reject(channel.error());
    auto total = arg<std::uint64_t>(call, "total");
    if (!total) return call.reject(total.error());
    auto chunk = arg<std::uint64_t>(call, "chunk");
    if (!chunk) return call.reject(chunk.error());
    // A chunk of 0 would never advance the offset, and the loop below would not end.
    if (*chunk == 0) return call.reject("chunk must be at least one byte");
    bool with_checksum = false;
    if (answer_ == StreamAnswer::BytesAndChecksum) {
      auto checksum = optional_arg<bool>(call, "checksum");
      if (!checksum) return call.reject(checksum.error());
      with_checksum = checksum->value_or(true);
    }
    // The task outlives this method, so it holds its own copies and does not capture the plugin.
    spawn_detached(
        [call, channel = std::move(channel).value(), total = *total, chunk = *chunk, with_checksum, answer = answer_] {
          std::uint32_t hash = 2166136261u;
          for (std::uint64_t offset = 0; offset < total; offset += chunk) {
            // The last message may be shorter: total 10 with chunk 4 gives 4, 4 and 2. A total of
            // 0 sends none.
            Bytes bytes(std::min(chunk, total - offset));
            produce_stream_bytes(offset, bytes);
            // Must come before the send, which moves the bytes away.
            if (with_checksum) hash = fnv1a(hash, bytes);
            channel.send_raw(std::move(bytes));
          }
          channel.close();
          if (answer == StreamAnswer::Nothing) return call.resolve(nullptr);
          call.resolve({{"bytes", total}, {"checksum", with_checksum ? nlohmann::json(hash) : nlohmann::json()}});
        });
  }

  StreamAnswer answer_;
  CommandTable table_ = {{"send", [this](const Invocation& call) { send(call); }}};
};

}  // namespace

void produce_stream_bytes(std::uint64_t offset, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Depends only on offset + i, so the chunk size does not change the stream.
    out[i] = static_cast<std::uint8_t>(((offset + i) * 2654435761ULL) >> 16);
  }
}

std::unique_ptr<Plugin> make_stream_plugin(StreamAnswer answer) { return std::make_unique<StreamPlugin>(answer); }

Result<CompiledContext> context_granting_stream() {
  auto context = make_compiled_context();
  if (!context) return context;
  context->permissions.grants["plugin:stream|send"] = {GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
  return context;
}

}  // namespace quorvin::testing
