// A channel: an ordered stream of messages from a command to one page
// callback, named by the call's "__CHANNEL__:<id>" argument. Copies share
// one stream; when the last copy goes, the page gets the end record. A
// channel lives no longer than the document it was opened for.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/invocation.h"
#include "shell/page_call.h"

namespace quorvin {

struct PageState;

// Bodies at or above these sizes go through the channel-data queue and are
// fetched by the page; smaller ones go in the delivery itself.
inline constexpr std::size_t kDirectJsonLimit = 8192;
inline constexpr std::size_t kDirectRawLimit = 1024;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Channel {
 public:
  // Makes a call in the page that owns the callback. Any thread.
  using CallSink = std::function<void(PageCall call)>;

  // Any thread. A channel to page callback `callback_id` of the document
  // with `delivery_key` (bridge/delivery_key.h) in web view `webview_label`,
  // whose calls go to `sink` in sending order. Every call names the key and
  // runs only in that document; its large messages wait in the
  // channel-data queue of `pages` and can be fetched only by it.
  Channel(std::shared_ptr<PageState> pages, std::uint32_t callback_id, CallSink sink, std::string webview_label = {},
          std::string delivery_key = {});

  // Any thread. The channel named by argument `name` of `call`, to the
  // calling document. The error is the full argument-decoding failure text.
  static Result<Channel> from_arg(const Invocation& call, std::string_view name);

  // Any thread. The page callback id.
  std::uint32_t id() const;

  // Any thread. False once the stream has ended: closed, or the document
  // that listens to it was replaced (a reload, a navigation). A producer
  // may stop then; sends are dropped.
  bool is_open() const;

  // Any thread. Sends one message; each gets the channel's next index.
  void send(const nlohmann::json& message) const;
  void send_raw(Bytes bytes) const;

  // Any thread. Ends the stream now rather than when the last copy goes;
  // later sends are dropped.
  void close() const;

 private:
  struct Stream;
  explicit Channel(std::shared_ptr<Stream> stream);
  std::shared_ptr<Stream> stream_;
};

// Any thread. The callback id of a channel argument; the error is the reason
// text of the argument-decoding failure.
Result<std::uint32_t> parse_channel_value(const nlohmann::json& value);

}  // namespace quorvin
