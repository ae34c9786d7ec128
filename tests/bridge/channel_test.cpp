#include <gtest/gtest.h>

#include <optional>

#include "bridge/bridge_names.h"
#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/page_state.h"
#include "event_page_runner.h"
#include "plugins/channel_plugin.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

// The calls a channel makes while `use` has it; its large messages wait in
// `pages`, the page state of one test, where its fetches take them.
std::vector<PageCall> capture(const std::shared_ptr<PageState>& pages, const std::function<void(const Channel&)>& use,
                              std::uint32_t id = 42) {
  std::vector<PageCall> calls;
  {
    Channel channel(
        pages, id, [&calls](PageCall call) { calls.push_back(std::move(call)); }, "main", testing::kTestDeliveryKey);
    use(channel);
  }  // the last copy goes: the end record
  return calls;
}

bool fetches(const PageCall& call) { return call.path.back() == "fetch"; }

// A fetch's arguments are the document's key, the callback, the message's
// index, its data id and its size.
std::uint32_t fetch_argument(const PageCall& call, std::size_t at) {
  EXPECT_TRUE(fetches(call) && call.json_arguments.size() == 5) << page_call_script(call);
  return fetches(call) && call.json_arguments.size() == 5
             ? static_cast<std::uint32_t>(std::stoul(call.json_arguments[at]))
             : 0;
}
std::uint32_t index_of_fetched(const PageCall& call) { return fetch_argument(call, 2); }
std::uint32_t data_id_of(const PageCall& call) { return fetch_argument(call, 3); }

// The record of a channel delivery that is not a fetch.
nlohmann::json record_of(const PageCall& call) {
  return call.json_arguments.size() == 3 ? nlohmann::json::parse(call.json_arguments[2], nullptr, false) : nullptr;
}

// The fetch command called by the document with `delivery_key` of web view
// `label`.
InvokeResponse fetch(PageState& pages, std::map<std::string, std::string> headers,
                     const std::string& delivery_key = testing::kTestDeliveryKey, const std::string& label = "main") {
  auto responder = std::make_shared<testing::CapturingResponder>();
  Invocation call;
  call.command = "fetch";
  call.body = nlohmann::json(nullptr);
  call.headers = std::move(headers);
  call.webview_label = label;
  call.delivery_key = delivery_key;
  call.responder = responder;
  fetch_channel_data(call, pages.channel_data);
  return *responder->answer;
}

InvokeResponse fetch_id(PageState& pages, std::uint32_t id, const std::string& delivery_key = testing::kTestDeliveryKey,
                        const std::string& label = "main") {
  return fetch(pages, {{"quorvin-channel-id", std::to_string(id)}}, delivery_key, label);
}

TEST(Channel, SmallMessagesThenEndGiveIndexesInOrder) {
  auto pages = std::make_shared<PageState>();
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  auto calls = capture(pages, [](const Channel& channel) {
    for (const char* text : {"message-01", "message-02", "message-03"}) channel.send(text);
  });
  ASSERT_EQ(calls.size(), 4u);
  auto page = testing::run_in_page(calls, {{42, "channel"}});
  const nlohmann::json expected = {
      {{"handler", "channel"}, {"data", {{"message", "message-01"}, {"index", 0}}}},
      {{"handler", "channel"}, {"data", {{"message", "message-02"}, {"index", 1}}}},
      {{"handler", "channel"}, {"data", {{"message", "message-03"}, {"index", 2}}}},
      {{"handler", "channel"}, {"data", {{"end", true}, {"index", 3}}}},
  };
  EXPECT_EQ(page["received"], expected);
}

// A message reaches the page as the data sent: a "__proto__" key stays a
// key (written into a script as an object literal, it would have set the
// message's prototype).
TEST(Channel, AMessageArrivesAsTheDataSent) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  const auto message = nlohmann::json::parse(R"({"__proto__": {"polluted": true}, "text": "a\u2028b"})");
  auto calls = capture(std::make_shared<PageState>(), [&](const Channel& channel) { channel.send(message); });
  auto page = testing::run_in_page(calls, {{42, "channel"}});
  ASSERT_EQ(page["received"].size(), 2u) << page;
  EXPECT_EQ(page["received"][0]["data"]["message"], message);
}

TEST(Channel, SizeBoundariesDecideBetweenDirectAndQueued) {
  auto pages = std::make_shared<PageState>();
  // A JSON string of n characters is n + 2 bytes of JSON text.
  const std::string json_8191(8189, 'j');
  const std::string json_8192(8190, 'j');
  auto calls = capture(pages, [&](const Channel& channel) {
    channel.send(json_8191);
    channel.send(json_8192);
    channel.send_raw(Bytes(1023, 0xAB));
    channel.send_raw(Bytes(1024, 0xCD));
  });
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_FALSE(fetches(calls[0]));
  EXPECT_TRUE(fetches(calls[1]));
  EXPECT_FALSE(fetches(calls[2]));
  EXPECT_TRUE(fetches(calls[3]));
  EXPECT_EQ(index_of_fetched(calls[1]), 1u);
  EXPECT_EQ(index_of_fetched(calls[3]), 3u);
  EXPECT_EQ(calls[1].json_arguments[0], nlohmann::json(testing::kTestDeliveryKey).dump());
  EXPECT_EQ(calls[1].json_arguments[4], "8192");  // the stored text's bytes
  EXPECT_EQ(calls[3].json_arguments[4], "1024");

  // Queued bodies come back as they were sent: JSON as JSON, bytes as raw.
  auto json = fetch_id(*pages, data_id_of(calls[1]));
  EXPECT_EQ(json.kind, InvokeResponse::Kind::JsonSuccess);
  EXPECT_EQ(json.json_text, nlohmann::json(json_8192).dump());
  auto raw = fetch_id(*pages, data_id_of(calls[3]));
  EXPECT_EQ(raw.kind, InvokeResponse::Kind::RawSuccess);
  EXPECT_EQ(raw.bytes, Bytes(1024, 0xCD));

  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  // The direct raw message reaches the page as an ArrayBuffer.
  auto page = testing::run_in_page({calls[2]}, {{42, "channel"}});
  EXPECT_EQ(page["received"][0]["data"]["message"]["bytes"], nlohmann::json(Bytes(1023, 0xAB)));
  EXPECT_EQ(page["received"][0]["data"]["index"], 2);
}

TEST(ChannelData, FetchRefusals) {
  auto pages = std::make_shared<PageState>();
  const std::uint32_t id = pages->channel_data.store(std::string("[1,2]"), {"main", testing::kTestDeliveryKey});
  EXPECT_EQ(fetch_id(*pages, id).json_text, "[1,2]");
  EXPECT_EQ(fetch_id(*pages, id).json_text, "\"data not found\"");
  EXPECT_EQ(fetch_id(*pages, id).kind, InvokeResponse::Kind::Failure);
  EXPECT_EQ(fetch(*pages, {}).json_text, "\"missing channel id header\"");
  EXPECT_EQ(fetch(*pages, {{"quorvin-channel-id", "x1"}}).json_text, "\"missing channel id header\"");
  EXPECT_EQ(fetch(*pages, {{"quorvin-channel-id", "4294967296"}}).json_text, "\"missing channel id header\"");
}

TEST(Channel, ArgumentForm) {
  EXPECT_EQ(*parse_channel_value("__CHANNEL__:0"), 0u);
  EXPECT_EQ(*parse_channel_value("__CHANNEL__:4294967295"), 4294967295u);
  for (const nlohmann::json& bad :
       {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:-1"), nlohmann::json("__CHANNEL__:4294967296"),
        nlohmann::json("__CHANNEL__:1x"), nlohmann::json("channel:1"), nlohmann::json(12)}) {
    EXPECT_FALSE(parse_channel_value(bad)) << bad;
  }
  EXPECT_EQ(parse_channel_value("nope").error(),
            "invalid channel value `nope`, expected a string in the `__CHANNEL__:ID` format");

  testing::HeadlessApp::run([](const AppHandle& app) {
    Invocation call;
    call.command = "stream";
    call.body = nlohmann::json{{"onEvent", "__CHANNEL__:x"}};
    call.app = app;
    call.webview_label = "main";
    EXPECT_EQ(Channel::from_arg(call, "onEvent").error(),
              "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format");
    call.body = nlohmann::json{{"onEvent", "__CHANNEL__:5"}};
    auto channel = Channel::from_arg(call, "onEvent");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 5u);
    channel->send(1);
  });
}

TEST(Channel, CloseEndsOnceAndLaterSendsAreDropped) {
  auto pages = std::make_shared<PageState>();
  auto calls = capture(pages, [](const Channel& channel) {
    Channel copy = channel;  // NOLINT(performance-unnecessary-copy-initialization): a second handle is under test
    copy.send(1);
    channel.close();
    copy.send(2);
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(record_of(calls[1]), (nlohmann::json{{"end", true}, {"index", 1}}));
}

// A large stream through the queue, fetched by a stand-in page that answers
// out of order, still rebuilds to the bytes sent.
TEST(Channel, LargeStreamArrivesCompleteThroughTheQueue) {
  auto pages = std::make_shared<PageState>();
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kChunks = 100;  // 100 MiB
  std::vector<PageCall> calls = capture(pages, [&](const Channel& channel) {
    for (std::size_t i = 0; i < kChunks; ++i) channel.send_raw(Bytes(kChunk, static_cast<std::uint8_t>(i)));
  });
  ASSERT_EQ(calls.size(), kChunks + 1);
  std::vector<Bytes> by_index(kChunks);
  for (std::size_t i = kChunks; i-- > 0;) {  // fetched last to first
    auto answer = fetch_id(*pages, data_id_of(calls[i]));
    ASSERT_EQ(answer.kind, InvokeResponse::Kind::RawSuccess);
    by_index.at(index_of_fetched(calls[i])) = std::move(answer.bytes);
  }
  for (std::size_t i = 0; i < kChunks; ++i) {
    ASSERT_EQ(by_index[i].size(), kChunk);
    EXPECT_EQ(by_index[i].front(), static_cast<std::uint8_t>(i));
    EXPECT_EQ(by_index[i].back(), static_cast<std::uint8_t>(i));
  }
  EXPECT_EQ(record_of(calls.back()), (nlohmann::json{{"end", true}, {"index", 100}}));
}

}  // namespace
}  // namespace quorvin
