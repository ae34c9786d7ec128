#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "bridge/bridge_names.h"
#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/page_state.h"
#include "event_page_runner.h"
#include "plugins/channel_plugin.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

// The scripts a channel sends while `use` has it; its large messages wait
// in `pages`, the page state of one test, where its fetches take them.
std::vector<std::string> capture(const std::shared_ptr<PageState>& pages,
                                 const std::function<void(const Channel&)>& use, std::uint32_t id = 42) {
  std::vector<std::string> scripts;
  {
    Channel channel(
        pages, id, [&scripts](std::string script) { scripts.push_back(std::move(script)); }, "main",
        testing::kTestDeliveryKey);
    use(channel);
  }  // the last copy goes: the end record
  return scripts;
}

// The arguments of a script that tells the page to fetch a message: the
// document's key, the callback, the message's index and its data id.
std::optional<std::smatch> fetch_arguments(const std::string& script) {
  std::smatch match;
  if (!std::regex_search(script, match, std::regex(R"re(\.fetch\('([^']*)', (\d+), (\d+), (\d+)\))re"))) {
    return std::nullopt;
  }
  return match;
}

bool fetches(const std::string& script) { return fetch_arguments(script).has_value(); }

std::uint32_t index_of_fetched(const std::string& script) {
  auto match = fetch_arguments(script);
  EXPECT_TRUE(match) << script;
  return match ? static_cast<std::uint32_t>(std::stoul((*match)[3])) : 0;
}

std::uint32_t data_id_of(const std::string& script) {
  auto match = fetch_arguments(script);
  EXPECT_TRUE(match) << script;
  return match ? static_cast<std::uint32_t>(std::stoul((*match)[4])) : 0;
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
  auto scripts = capture(pages, [](const Channel& channel) {
    for (const char* text : {"message-01", "message-02", "message-03"}) channel.send(text);
  });
  ASSERT_EQ(scripts.size(), 4u);
  auto page = testing::run_in_page(scripts, {{42, "channel"}});
  const nlohmann::json expected = {
      {{"handler", "channel"}, {"data", {{"message", "message-01"}, {"index", 0}}}},
      {{"handler", "channel"}, {"data", {{"message", "message-02"}, {"index", 1}}}},
      {{"handler", "channel"}, {"data", {{"message", "message-03"}, {"index", 2}}}},
      {{"handler", "channel"}, {"data", {{"end", true}, {"index", 3}}}},
  };
  EXPECT_EQ(page["received"], expected);
}

TEST(Channel, SizeBoundariesDecideBetweenDirectAndQueued) {
  auto pages = std::make_shared<PageState>();
  // A JSON string of n characters is n + 2 bytes of JSON text.
  const std::string json_8191(8189, 'j');
  const std::string json_8192(8190, 'j');
  auto scripts = capture(pages, [&](const Channel& channel) {
    channel.send(json_8191);
    channel.send(json_8192);
    channel.send_raw(Bytes(1023, 0xAB));
    channel.send_raw(Bytes(1024, 0xCD));
  });
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_FALSE(fetches(scripts[0]));
  EXPECT_TRUE(fetches(scripts[1]));
  EXPECT_FALSE(fetches(scripts[2]));
  EXPECT_TRUE(fetches(scripts[3]));
  EXPECT_EQ(index_of_fetched(scripts[1]), 1u);
  EXPECT_EQ(index_of_fetched(scripts[3]), 3u);
  EXPECT_EQ((*fetch_arguments(scripts[1]))[1], testing::kTestDeliveryKey);

  // Queued bodies come back as they were sent: JSON as JSON, bytes as raw.
  auto json = fetch_id(*pages, data_id_of(scripts[1]));
  EXPECT_EQ(json.kind, InvokeResponse::Kind::JsonSuccess);
  EXPECT_EQ(json.json_text, nlohmann::json(json_8192).dump());
  auto raw = fetch_id(*pages, data_id_of(scripts[3]));
  EXPECT_EQ(raw.kind, InvokeResponse::Kind::RawSuccess);
  EXPECT_EQ(raw.bytes, Bytes(1024, 0xCD));

  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  // The direct raw message reaches the page as an ArrayBuffer.
  auto page = testing::run_in_page({scripts[2]}, {{42, "channel"}});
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
  auto scripts = capture(pages, [](const Channel& channel) {
    Channel copy = channel;  // NOLINT(performance-unnecessary-copy-initialization): a second handle is under test
    copy.send(1);
    channel.close();
    copy.send(2);
  });
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[1].find("{ end: true, index: 1 }"), std::string::npos);
}

// A large stream through the queue, fetched by a stand-in page that answers
// out of order, still rebuilds to the bytes sent.
TEST(Channel, LargeStreamArrivesCompleteThroughTheQueue) {
  auto pages = std::make_shared<PageState>();
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kChunks = 100;  // 100 MiB
  std::vector<std::string> scripts = capture(pages, [&](const Channel& channel) {
    for (std::size_t i = 0; i < kChunks; ++i) channel.send_raw(Bytes(kChunk, static_cast<std::uint8_t>(i)));
  });
  ASSERT_EQ(scripts.size(), kChunks + 1);
  std::vector<Bytes> by_index(kChunks);
  for (std::size_t i = kChunks; i-- > 0;) {  // fetched last to first
    auto answer = fetch_id(*pages, data_id_of(scripts[i]));
    ASSERT_EQ(answer.kind, InvokeResponse::Kind::RawSuccess);
    by_index.at(index_of_fetched(scripts[i])) = std::move(answer.bytes);
  }
  for (std::size_t i = 0; i < kChunks; ++i) {
    ASSERT_EQ(by_index[i].size(), kChunk);
    EXPECT_EQ(by_index[i].front(), static_cast<std::uint8_t>(i));
    EXPECT_EQ(by_index[i].back(), static_cast<std::uint8_t>(i));
  }
  EXPECT_NE(scripts.back().find("{ end: true, index: 100 }"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
