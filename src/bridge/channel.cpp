#include "bridge/channel.h"

#include <charconv>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/channel_data.h"
#include "bridge/channel_fetch.h"
#include "bridge/command_args.h"
#include "bridge/delivery_key.h"
#include "bridge/page_state.h"
#include "shell/application.h"
#include "shell/main_thread.h"

namespace quorvin {
namespace {

// A channel's deliveries on their way to its page. Those sent from other
// threads wait here, and everything that gathered by the time the main loop
// gets to them goes to the page in that turn, in order (the window sends a
// turn's calls together, and the page enters one function for a run of
// messages). Byte messages stored for fetching that gathered together are
// fetched together too, in the groups of bridge/channel_fetch.h: each
// request the page makes costs more than a few KiB of body.
class CallBatch : public std::enable_shared_from_this<CallBatch> {
 public:
  CallBatch(std::weak_ptr<Application> app, std::shared_ptr<PageState> pages, std::string label, std::uint32_t callback,
            std::string key)
      : app_(std::move(app)),
        pages_(std::move(pages)),
        label_(std::move(label)),
        callback_(callback),
        key_(std::move(key)),
        epoch_(pages_->epochs.current(label_)) {}

  // Any thread. Keeps the order of the deliveries added.
  void add(PageCall call) { enqueue(Delivery{std::move(call), std::nullopt}); }
  void add(StoredMessage message) { enqueue(Delivery{{}, message}); }

 private:
  // A call, or a stored byte message to fetch.
  struct Delivery {
    PageCall call;
    std::optional<StoredMessage> stored;
  };

  void enqueue(Delivery delivery) {
    auto app = app_.lock();
    if (!app) return;
    if (is_main_thread()) {
      run_waiting();
      deliver(*app, delivery.stored ? fetch_call(key_, callback_, {&*delivery.stored, 1}) : std::move(delivery.call));
      return;
    }
    bool post = false;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(delivery));
      post = !std::exchange(run_posted_, true);
    }
    if (post) app->post([self = shared_from_this()] { self->run_waiting(); });
  }

  // Main thread.
  void run_waiting() {
    std::vector<Delivery> deliveries;
    {
      std::lock_guard lock(mutex_);
      deliveries.swap(waiting_);
      run_posted_ = false;
    }
    if (deliveries.empty()) return;
    auto app = app_.lock();
    if (!app) return;
    for (auto& call : calls_of(std::move(deliveries))) deliver(*app, std::move(call));
  }

  // The calls of `deliveries`, in order, with the calls that fetch the
  // stored messages, in groups, where the first of them was: a fetch
  // answers after the calls anyway, and the page orders messages by index.
  std::vector<PageCall> calls_of(std::vector<Delivery> deliveries) const {
    std::vector<PageCall> calls;
    std::vector<StoredMessage> stored;
    std::size_t stored_at = 0;
    for (auto& delivery : deliveries) {
      if (!delivery.stored) {
        calls.push_back(std::move(delivery.call));
        continue;
      }
      if (stored.empty()) stored_at = calls.size();
      stored.push_back(*delivery.stored);
    }
    std::vector<PageCall> fetches;
    for (auto group : fetch_groups(stored)) fetches.push_back(fetch_call(key_, callback_, group));
    calls.insert(calls.begin() + static_cast<std::ptrdiff_t>(stored_at), std::make_move_iterator(fetches.begin()),
                 std::make_move_iterator(fetches.end()));
    return calls;
  }

  // Deliveries that waited for this turn while a new document committed are
  // for the page that went: the new one must not have them.
  void deliver(Application& app, PageCall call) {
    if (pages_->epochs.current(label_) != epoch_) return;
    if (auto window = app.find_window(label_)) window->call_in_page(std::move(call));
  }

  const std::weak_ptr<Application> app_;
  const std::shared_ptr<PageState> pages_;
  const std::string label_;
  const std::uint32_t callback_;
  const std::string key_;
  const std::uint64_t epoch_;
  std::mutex mutex_;
  std::vector<Delivery> waiting_;
  bool run_posted_ = false;
};

// A small raw message as a JSON array of its byte values, which the page
// turns back into an ArrayBuffer.
std::string byte_values_json(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    const auto end = std::to_chars(digits, digits + sizeof digits, bytes[i]).ptr;
    out.append(digits, end);
  }
  out += ']';
  return out;
}

}  // namespace

struct Channel::Stream {
  // `grouping`, when given, is where `call_sink` sends its calls too: stored
  // byte messages then go to it as they are, to be fetched in groups.
  Stream(std::shared_ptr<PageState> page_state, std::uint32_t id, CallSink call_sink, std::string label,
         std::string key, std::shared_ptr<CallBatch> grouping = nullptr)
      : pages(std::move(page_state)),
        callback(id),
        sink(std::move(call_sink)),
        webview_label(std::move(label)),
        delivery_key(std::move(key)),
        epoch(pages->epochs.current(webview_label)),
        batch(std::move(grouping)) {}
  ~Stream() { end(); }

  // Any thread. A stream ends when it is closed or its page is replaced: the
  // new document has no callback of that number (or one of its own that
  // happens to share it), and the bodies stored for fetching would wait for
  // a fetch that never comes.
  bool open() const { return !closed && page_present(); }
  bool page_present() const { return pages->epochs.current(webview_label) == epoch; }

  void end() {
    if (closed.exchange(true) || !page_present()) return;
    sink(delivery_call(
        "channel", delivery_key,
        {std::to_string(callback), "{\"end\":true,\"index\":" + std::to_string(next_index.load()) + "}"}));
  }

  // `message_json` is one JSON text.
  void deliver(const std::string& message_json, std::uint32_t index) {
    sink(delivery_call(
        "channel", delivery_key,
        {std::to_string(callback), "{\"message\":" + message_json + ",\"index\":" + std::to_string(index) + "}"}));
  }

  // A small byte message, handed over as an ArrayBuffer.
  void deliver_bytes(const Bytes& bytes, std::uint32_t index) {
    sink(delivery_call("channelBytes", delivery_key,
                       {std::to_string(callback), std::to_string(index), byte_values_json(bytes)}));
  }

  // The page fetches the body with the reserved command and hands the
  // answer to the callback; a failure only reaches the page console.
  void deliver_by_fetch(std::uint32_t data_id, std::uint32_t index, std::size_t size) {
    const StoredMessage message{index, data_id, size};
    sink(fetch_call(delivery_key, callback, {&message, 1}));
  }

  // The same for a byte body of `size` bytes, which the page may take
  // together with others that are ready at the same time.
  void deliver_bytes_by_fetch(std::uint32_t data_id, std::uint32_t index, std::size_t size) {
    if (!batch) return deliver_by_fetch(data_id, index, size);
    batch->add(StoredMessage{index, data_id, size});
  }

  // Where the channel's bodies too large to go in a delivery wait: fetched only by
  // the document that opened the channel.
  ChannelDataOwner owner() const { return {webview_label, delivery_key}; }

  const std::shared_ptr<PageState> pages;
  const std::uint32_t callback;
  const CallSink sink;
  const std::string webview_label;
  const std::string delivery_key;
  const std::uint64_t epoch;
  const std::shared_ptr<CallBatch> batch;
  std::atomic<std::uint32_t> next_index{0};
  std::atomic<bool> closed{false};
};

Result<std::uint32_t> parse_channel_value(const nlohmann::json& value) {
  auto refuse = [&value] {
    const std::string shown = value.is_string() ? value.get<std::string>()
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

Channel::Channel(std::shared_ptr<PageState> pages, std::uint32_t callback_id, CallSink sink, std::string webview_label,
                 std::string delivery_key)
    : stream_(std::make_shared<Stream>(std::move(pages), callback_id, std::move(sink), std::move(webview_label),
                                       std::move(delivery_key))) {}

Result<Channel> Channel::from_arg(const Invocation& call, std::string_view name) {
  auto value = arg<nlohmann::json>(call, name);
  if (!value) return std::move(value).take_error();
  auto id = parse_channel_value(*value);
  // The channel's own text, as pages match it; no argument prefix.
  if (!id) return fail(id.error());
  // A call made without an application (as some tests make) gets page
  // state of its own; its deliveries go nowhere.
  auto pages = call.app ? page_state(*call.app) : std::make_shared<PageState>();
  auto batch = std::make_shared<CallBatch>(call.app, pages, call.webview_label, *id, call.delivery_key);
  return Channel(std::make_shared<Stream>(
      pages, *id, [batch](PageCall page_call) { batch->add(std::move(page_call)); }, call.webview_label,
      call.delivery_key, batch));
}

Channel::Channel(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

std::uint32_t Channel::id() const { return stream_->callback; }

bool Channel::is_open() const { return stream_->open(); }

void Channel::send(const nlohmann::json& message) const {
  if (!stream_->open()) return;
  const std::uint32_t index = stream_->next_index.fetch_add(1);
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() < kDirectJsonLimit) return stream_->deliver(text, index);
  const std::size_t size = text.size();
  stream_->deliver_by_fetch(stream_->pages->channel_data.store(std::move(text), stream_->owner()), index, size);
}

void Channel::send_raw(Bytes bytes) const {
  if (!stream_->open()) return;
  const std::uint32_t index = stream_->next_index.fetch_add(1);
  if (bytes.size() < kDirectRawLimit) {
    return stream_->deliver_bytes(bytes, index);
  }
  const std::size_t size = bytes.size();
  stream_->deliver_bytes_by_fetch(stream_->pages->channel_data.store(std::move(bytes), stream_->owner()), index, size);
}

void Channel::close() const { stream_->end(); }

}  // namespace quorvin
