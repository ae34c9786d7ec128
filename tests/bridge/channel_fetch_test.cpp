// Stored channel messages fetched together: how they are cut into groups,
// and what fetch_many answers for a list of data ids.
#include <gtest/gtest.h>

#include "bridge/channel_data.h"
#include "bridge/channel_fetch.h"
#include "plugins/channel_plugin.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using testing::kTestDeliveryKey;

std::vector<std::size_t> group_sizes(const std::vector<std::size_t>& message_sizes) {
  std::vector<StoredMessage> messages;
  for (std::size_t i = 0; i < message_sizes.size(); ++i) {
    messages.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(100 + i), message_sizes[i]});
  }
  std::vector<std::size_t> sizes;
  std::uint32_t next = 0;
  for (auto group : fetch_groups(messages)) {
    sizes.push_back(group.size());
    // Every message once, in sending order.
    for (const auto& message : group) EXPECT_EQ(message.index, next++);
  }
  EXPECT_EQ(next, message_sizes.size());
  return sizes;
}

TEST(ChannelFetch, GroupsEndAtTheirByteAndMessageBounds) {
  constexpr std::size_t KiB = 1024;
  struct Case {
    const char* name;
    std::vector<std::size_t> messages;
    std::vector<std::size_t> groups;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one", {4 * KiB}, {1}},
      {"300 of 4 KiB: the message bound", std::vector<std::size_t>(300, 4 * KiB), {256, 44}},
      {"1 MiB exactly fits", {KiB, kFetchGroupBytes - 2 * KiB, KiB, 1}, {3, 1}},
      {"three of 600 KiB: the byte bound", {600 * KiB, 600 * KiB, 600 * KiB}, {1, 1, 1}},
      {"a large one goes alone", {4 * KiB, 2 * kFetchGroupBytes, 4 * KiB, 4 * KiB}, {1, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(group_sizes(c.messages), c.groups) << c.name;
}

TEST(ChannelFetch, OneMessageIsTheSingleFetchAndMoreAreFetchManyEachWithItsBytes) {
  const std::vector<StoredMessage> messages = {{3, 40, 2048}, {5, 41, 4096}, {6, 44, 1024}};
  const std::string key = nlohmann::json(kTestDeliveryKey).dump();
  const PageCall one = fetch_call(kTestDeliveryKey, 9, std::span(messages).first(1));
  EXPECT_EQ(one.path.back(), "fetch");
  EXPECT_EQ(one.json_arguments, (std::vector<std::string>{key, "9", "3", "40", "2048"}));
  const PageCall many = fetch_call(kTestDeliveryKey, 9, messages);
  EXPECT_EQ(many.path.back(), "fetchMany");
  EXPECT_EQ(many.json_arguments, (std::vector<std::string>{key, "9", "[3,5,6]", "[40,41,44]", "7168"}));
}

// fetch_many called by the document with `delivery_key` of web view `label`.
InvokeResponse fetch_many(ChannelDataQueue& queue, std::optional<std::string> ids,
                          const std::string& delivery_key = kTestDeliveryKey, const std::string& label = "main") {
  auto responder = std::make_shared<testing::CapturingResponder>();
  Invocation call;
  call.command = "fetch_many";
  call.body = nlohmann::json(nullptr);
  if (ids) call.headers = {{"quorvin-channel-id", *ids}};
  call.webview_label = label;
  call.delivery_key = delivery_key;
  call.responder = responder;
  fetch_many_channel_data(call, queue);
  return *responder->answer;
}

// An answer read back: each message, or nothing for one not taken.
std::vector<std::optional<Bytes>> read_answer(const Bytes& answer, std::size_t count) {
  std::vector<std::optional<Bytes>> messages;
  EXPECT_GE(answer.size(), 4 * count);
  std::size_t offset = 4 * count;
  for (std::size_t i = 0; i < count && answer.size() >= 4 * count; ++i) {
    std::uint32_t length = 0;
    for (int b = 3; b >= 0; --b) length = (length << 8) | answer[4 * i + static_cast<std::size_t>(b)];
    if (length == kFetchManyNotTaken) {
      messages.emplace_back();
      continue;
    }
    EXPECT_LE(offset + length, answer.size());
    if (offset + length > answer.size()) break;
    messages.emplace_back(Bytes(answer.begin() + static_cast<std::ptrdiff_t>(offset),
                                answer.begin() + static_cast<std::ptrdiff_t>(offset + length)));
    offset += length;
  }
  EXPECT_EQ(offset, answer.size()) << "nothing after the last message";
  return messages;
}

TEST(ChannelFetch, FetchManyAnswersEachByteMessageInTheOrderAsked) {
  ChannelDataQueue queue;
  const ChannelDataOwner owner{"main", kTestDeliveryKey};
  const Bytes first(1500, 0x11), second(4096, 0x22);
  const std::uint32_t a = queue.store(first, owner);
  const std::uint32_t b = queue.store(second, owner);
  const std::uint32_t json = queue.store(std::string("[1]"), owner);
  const std::uint32_t others = queue.store(Bytes(2000, 0x33), {"main", "ffeeddccbbaa99887766554433221100"});
  const std::uint32_t unknown = others + 1000;

  // Asked out of sending order, with an id twice, an unknown one, a JSON
  // message and another document's.
  const std::string ids = std::to_string(b) + "," + std::to_string(unknown) + "," + std::to_string(a) + "," +
                          std::to_string(json) + "," + std::to_string(others) + ",+" + std::to_string(b);
  const auto answer = fetch_many(queue, ids);
  ASSERT_EQ(answer.kind, InvokeResponse::Kind::RawSuccess) << answer.json_text;
  const std::vector<std::optional<Bytes>> expected = {second,       std::nullopt, first,
                                                      std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(read_answer(answer.bytes, 6), expected);

  // What was taken is gone; what was not stays for whoever may take it.
  EXPECT_EQ(fetch_many(queue, std::to_string(a)).bytes, Bytes(4, 0xFF));
  EXPECT_EQ(std::get<std::string>(*queue.take(json, owner)), "[1]");
  EXPECT_TRUE(queue.take(others, {"main", "ffeeddccbbaa99887766554433221100"}));
}

TEST(ChannelFetch, ABodyLargerThanTheAnswerCanStateStaysForASingleFetch) {
  ChannelDataQueue queue;
  const ChannelDataOwner owner{"main", kTestDeliveryKey};
  const std::uint32_t ids[] = {queue.store(Bytes(1024, 1), owner), queue.store(Bytes(2048, 2), owner)};
  const std::vector<std::optional<Bytes>> first_only = {Bytes(1024, 1), std::nullopt};
  EXPECT_EQ(queue.take_bytes(ids, owner, 2047), first_only);
  auto left = queue.take(ids[1], owner);
  ASSERT_TRUE(left);
  EXPECT_EQ(std::get<Bytes>(*left), Bytes(2048, 2));
}

TEST(ChannelFetch, FetchManyRefusesAListOfAnotherForm) {
  ChannelDataQueue queue;
  std::string most, too_many;
  for (std::size_t i = 0; i < kFetchManyMostIds; ++i) most += (i ? "," : "") + std::to_string(i + 5000000);
  too_many = most + ",1";
  const std::optional<std::string> refused[] = {
      std::nullopt, "", ",", "1,", ",1", "1,,2", "1;2", " 1", "1 ", "x", "-1", "4294967296", too_many,
  };
  for (const auto& ids : refused) {
    const auto answer = fetch_many(queue, ids);
    EXPECT_EQ(answer.kind, InvokeResponse::Kind::Failure) << ids.value_or("(no header)");
    EXPECT_EQ(answer.json_text, "\"missing channel id header\"") << ids.value_or("(no header)");
  }
  // The most it takes: none of them is stored, so each is not taken.
  const auto answer = fetch_many(queue, most);
  ASSERT_EQ(answer.kind, InvokeResponse::Kind::RawSuccess);
  EXPECT_EQ(answer.bytes, Bytes(4 * kFetchManyMostIds, 0xFF));
}

}  // namespace
}  // namespace quorvin
