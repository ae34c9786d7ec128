// A channel used from a worker thread: what it sends while the main loop is
// busy reaches the page in that turn, in order, and one delivery whose page
// callback throws does not cost the page the deliveries after it.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>

#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/page_state.h"
#include "event_page_runner.h"
#include "plugins/channel_plugin.h"
#include "support/dispatch_driver.h"

namespace quorvin {
namespace {

// `plugin:stream|open {onData}` keeps the channel for the test to use.
class OpenPlugin : public Plugin {
 public:
  explicit OpenPlugin(std::optional<Channel>& opened) : opened_(opened) {
    commands_["open"] = [this](const Invocation& call) {
      auto channel = Channel::from_arg(call, "onData");
      if (!channel) return call.reject(channel.error());
      opened_.emplace(std::move(channel).value());
      call.resolve(nullptr);
    };
  }
  std::string name() const override { return "stream"; }
  const CommandTable& commands() const override { return commands_; }

 private:
  std::optional<Channel>& opened_;
  CommandTable commands_;
};

// Runs `scenario` once the main page has opened channel 42 through
// `plugin:stream|open`, which leaves it in `opened`.
void with_open_channel(std::optional<Channel>& opened, const std::function<void(testing::DispatchDriver&)>& scenario) {
  testing::DispatchDriver::Setup setup;
  setup.plugins.push_back(std::make_unique<OpenPlugin>(opened));
  setup.permissions = testing::grant_to_main({"plugin:stream|open"});
  testing::DispatchDriver::run(std::move(setup), [&](testing::DispatchDriver& driver) {
    ASSERT_EQ(driver.call("plugin:stream|open", {{"onData", "__CHANNEL__:42"}}).kind,
              InvokeResponse::Kind::JsonSuccess);
    ASSERT_TRUE(opened.has_value());
    scenario(driver);
  });
}

// Holds the main loop in one task until release(), so that everything the
// test sends meanwhile waits for the same turn; `then` runs in that task
// once released, before the waiting deliveries.
class MainLoopHold {
 public:
  explicit MainLoopHold(testing::DispatchDriver& driver, std::function<void()> then = {}) {
    driver.app()->post([this, then = std::move(then)] {
      auto released = released_.get_future();
      holding_.set_value();
      released.wait();
      if (then) then();
    });
    holding_.get_future().wait();
  }
  void release() { released_.set_value(); }

 private:
  std::promise<void> holding_, released_;
};

// The calls the main page received after the first `before`.
std::vector<PageCall> calls_since(const testing::DispatchDriver& driver, std::size_t before) {
  const auto all = driver.calls();
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

// The numbers of a JSON array text.
std::vector<std::uint32_t> numbers(const std::string& json_text) {
  return nlohmann::json::parse(json_text).get<std::vector<std::uint32_t>>();
}

TEST(ChannelBatch, SendsFromAWorkerInOneTurnArriveInOrderEachOnItsOwn) {
  ASSERT_TRUE(testing::node_available()) << "node is needed to run the page side";
  std::optional<Channel> opened;
  std::vector<PageCall> calls;
  with_open_channel(opened, [&](testing::DispatchDriver& driver) {
    const std::size_t before = driver.calls().size();
    // The main loop is held while this thread sends, so every delivery
    // waits for the same turn.
    MainLoopHold hold(driver);
    opened->send("first");
    opened->send(nlohmann::json{{"second", 2}});
    opened->send_raw(Bytes{1, 2, 3});
    opened->close();
    hold.release();
    driver.settle();
    calls = calls_since(driver, before);
  });
  ASSERT_EQ(calls.size(), 4u);

  // The handler throws after taking each delivery.
  const auto page = testing::run_in_page(calls, {{42, "channel!throws"}});
  const nlohmann::json expected = {
      {{"handler", "channel!throws"}, {"data", {{"message", "first"}, {"index", 0}}}},
      {{"handler", "channel!throws"}, {"data", {{"message", {{"second", 2}}}, {"index", 1}}}},
      {{"handler", "channel!throws"}, {"data", {{"message", {{"bytes", {1, 2, 3}}}}, {"index", 2}}}},
      {{"handler", "channel!throws"}, {"data", {{"end", true}, {"index", 3}}}},
  };
  EXPECT_EQ(page["received"], expected);
  EXPECT_EQ(page["logged"].size(), 4u) << page["logged"];
}

// Byte messages stored while the main loop was busy are ready together:
// the page is told to take them in one request. A stored JSON message is
// still fetched alone, and small messages still come directly.
TEST(ChannelBatch, ByteMessagesStoredInOneTurnAreFetchedTogether) {
  std::optional<Channel> opened;
  std::vector<PageCall> calls;
  const std::string json_text(9000, 'j');
  std::shared_ptr<PageState> pages;
  with_open_channel(opened, [&](testing::DispatchDriver& driver) {
    pages = page_state(*driver.app());
    const std::size_t before = driver.calls().size();
    MainLoopHold hold(driver);
    // Each stored byte message is filled with its own index.
    for (std::uint8_t index : {0, 1, 2}) opened->send_raw(Bytes(4096, index));
    opened->send("small");  // 3
    for (std::uint8_t index : {4, 5}) opened->send_raw(Bytes(2000, index));
    opened->send(json_text);           // 6: stored, fetched alone
    opened->send_raw(Bytes{7, 7, 7});  // 7: direct
    opened->close();                   // end, index 8
    hold.release();
    driver.settle();
    calls = calls_since(driver, before);
  });
  // The group stands where its first message was, before the direct ones;
  // the end comes last.
  std::vector<std::string> kinds;
  kinds.reserve(calls.size());
  for (const auto& call : calls) kinds.push_back(call.path.back());
  ASSERT_EQ(kinds, (std::vector<std::string>{"fetchMany", "channel", "fetch", "channelBytes", "channel"}));
  const std::string key = nlohmann::json(testing::kTestDeliveryKey).dump();
  const auto& group = calls[0].json_arguments;
  ASSERT_EQ(group.size(), 5u);
  EXPECT_EQ(group[0], key);
  EXPECT_EQ(group[1], "42");
  EXPECT_EQ(numbers(group[2]), (std::vector<std::uint32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(group[4], std::to_string(3 * 4096 + 2 * 2000));  // the group's bytes
  EXPECT_EQ(calls[1].json_arguments[2], R"({"message":"small","index":3})");
  EXPECT_EQ(calls[2].json_arguments[0], key);
  EXPECT_EQ(calls[2].json_arguments[2], "6");
  EXPECT_EQ(calls[2].json_arguments[4], std::to_string(json_text.size() + 2));  // with its quotes
  EXPECT_EQ(calls[4].json_arguments[2], R"({"end":true,"index":8})");
  const std::vector<std::uint32_t> group_ids = numbers(group[3]);
  const std::vector<std::uint32_t> group_indexes = numbers(group[2]);

  // The data ids it names give back the messages of those indexes.
  auto responder = std::make_shared<testing::CapturingResponder>();
  Invocation call;
  std::string ids;
  for (auto id : group_ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  call.headers = {{"quorvin-channel-id", ids}};
  call.webview_label = "main";
  call.delivery_key = testing::kTestDeliveryKey;
  call.responder = responder;
  fetch_many_channel_data(call, pages->channel_data);
  ASSERT_TRUE(responder->answer);
  const Bytes& answer = responder->answer->bytes;
  ASSERT_EQ(answer.size(), 5 * 4 + 3 * 4096 + 2 * 2000);
  std::size_t offset = std::size_t{5} * 4;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t length = i < 3 ? 4096 : 2000;
    EXPECT_EQ(answer[4 * i] | (answer[4 * i + 1] << 8), static_cast<int>(length));
    EXPECT_EQ(answer[offset], group_indexes[i]);
    EXPECT_EQ(answer[offset + length - 1], group_indexes[i]);
    offset += length;
  }
}

// Sends that waited for the main loop while the page was replaced are for
// the page that went: the new document must not run them.
TEST(ChannelBatch, DeliveriesWaitingWhenANewDocumentCommitsAreDropped) {
  std::optional<Channel> opened;
  std::size_t delivered = 1;
  with_open_channel(opened, [&](testing::DispatchDriver& driver) {
    const std::size_t before = driver.calls().size();
    // What the page bridge does at a commit, before the waiting sends run.
    MainLoopHold hold(driver, [&] { page_state(*driver.app())->epochs.advance("main"); });
    opened->send("first");
    opened->send_raw(Bytes{1, 2, 3});
    opened->send_raw(Bytes(4096, 4));
    opened->send_raw(Bytes(4096, 5));
    hold.release();
    driver.settle();
    delivered = driver.calls().size() - before;
    opened.reset();
  });
  EXPECT_EQ(delivered, 0u);
}

}  // namespace
}  // namespace quorvin
