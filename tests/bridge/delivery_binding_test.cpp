// Everything the shell sends a page names the delivery key of the document
// it is meant for, and the bridge script runs it only there; large channel
// messages are handed only to the document that owns them.
#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/channel_fetch.h"
#include "bridge/delivery_key.h"
#include "bridge/event_bus.h"
#include "bridge/event_calls.h"
#include "bridge/page_state.h"
#include "event_page_runner.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using testing::kTestDeliveryKey;

// A document the page stand-in is not: the one it replaced, or the one
// that replaces it.
constexpr const char* kOtherDocument = "ffeeddccbbaa99887766554433221100";

// The calls of a channel of its own page state (nothing fetches from it).
std::vector<PageCall> channel_calls(const std::string& delivery_key, std::uint32_t callback,
                                    const std::function<void(const Channel&)>& use) {
  std::vector<PageCall> calls;
  {
    Channel channel(
        std::make_shared<PageState>(), callback, [&calls](PageCall call) { calls.push_back(std::move(call)); }, "main",
        delivery_key);
    use(channel);
  }
  return calls;
}

// Each kind of delivery, once for the page's own document and once for
// another: only the first kind ever runs.
TEST(DeliveryBinding, ADeliveryRunsOnlyInTheDocumentWhoseKeyItNames) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  struct Case {
    const char* name;
    std::function<std::vector<PageCall>(const std::string& key)> calls;
    nlohmann::json received;  // by the page's own document
  };
  const Case cases[] = {
      {"event",
       [](const std::string& key) {
         return std::vector<PageCall>{
             register_listener_call(key, "ping", 1, EventTarget::any(), 7),
             dispatch_event_call("ping", "\"hello\"", {{key, {1}}}),
         };
       },
       {{{"handler", "h7"}, {"data", {{"event", "ping"}, {"payload", "hello"}, {"id", 1}}}}}},
      // A listener the page registered, named in an emission under another
      // document's key: the pair is not the page's.
      {"event under another key",
       [](const std::string& key) {
         return std::vector<PageCall>{
             register_listener_call(kTestDeliveryKey, "ping", 2, EventTarget::any(), 7),
             dispatch_event_call("ping", "1", {{key, {2}}}),
         };
       },
       {{{"handler", "h7"}, {"data", {{"event", "ping"}, {"payload", 1}, {"id", 2}}}}}},
      {"channel message and end",
       [](const std::string& key) { return channel_calls(key, 8, [](const Channel& c) { c.send("m"); }); },
       {{{"handler", "h8"}, {"data", {{"message", "m"}, {"index", 0}}}},
        {{"handler", "h8"}, {"data", {{"end", true}, {"index", 1}}}}}},
      {"raw channel message",
       [](const std::string& key) {
         return channel_calls(key, 8, [](const Channel& c) {
           c.send_raw(Bytes{1, 2});
           c.close();
         });
       },
       {{{"handler", "h8"}, {"data", {{"message", {{"bytes", {1, 2}}}}, {"index", 0}}}},
        {{"handler", "h8"}, {"data", {{"end", true}, {"index", 1}}}}}},
  };
  for (const auto& c : cases) {
    const auto own = testing::run_in_page(c.calls(kTestDeliveryKey), {{7, "h7"}, {8, "h8"}});
    EXPECT_EQ(own["received"], c.received) << c.name;
    const auto other = testing::run_in_page(c.calls(kOtherDocument), {{7, "h7"}, {8, "h8"}});
    EXPECT_EQ(other["received"], nlohmann::json::array()) << c.name;
    // Not even the warning of an unknown callback, which would name its id.
    EXPECT_EQ(other["logged"], nlohmann::json::array()) << c.name;
  }

  // A large message makes the page fetch it; another document does not
  // even ask (the stand-in page has no fetch, so an attempt logs a failure).
  auto fetching = [](const std::string& key) {
    return channel_calls(key, 8, [](const Channel& c) { c.send_raw(Bytes(kDirectRawLimit, 1)); });
  };
  EXPECT_EQ(testing::run_in_page(fetching(kOtherDocument), {{8, "h8"}})["logged"], nlohmann::json::array());
  EXPECT_FALSE(testing::run_in_page(fetching(kTestDeliveryKey), {{8, "h8"}})["logged"].empty());

  // Several that are ready together are asked for in one request, under
  // the same rule; the failed attempt is logged once for each message.
  auto fetching_many = [](const std::string& key) {
    const std::vector<StoredMessage> group = {{0, 1, 4096}, {1, 2, 4096}};
    return std::vector<PageCall>{fetch_call(key, 8, group)};
  };
  EXPECT_EQ(testing::run_in_page(fetching_many(kOtherDocument), {{8, "h8"}})["logged"], nlohmann::json::array());
  EXPECT_EQ(testing::run_in_page(fetching_many(kTestDeliveryKey), {{8, "h8"}})["logged"].size(), 2u);
}

// The page's own code can replace globals and prototype methods; none of it
// is reached by a delivery, its own document's or another's, and a
// registry global it plants is never consulted.
TEST(DeliveryBinding, PageCodeHooksNothingOnTheDeliveryPath) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  const std::string page_code = R"js(
    const note = (what) => hooked.push(what);
    for (const name of ['get', 'set', 'has', 'delete']) {
      const original = Map.prototype[name];
      Map.prototype[name] = function (...args) { note('Map.' + name); return original.apply(this, args); };
    }
    // The arrays the shell's scripts write are of this realm.
    const arrays = Object.getPrototypeOf([]);
    const iterate = arrays[Symbol.iterator];
    arrays[Symbol.iterator] = function () { note('iterator'); return iterate.call(this); };
    Object.defineProperty(Object.prototype, 'id', { set(v) { note('id'); }, configurable: true });
    const define = Object.defineProperty;
    Object.defineProperty = function (...args) { note('defineProperty'); return define(...args); };
    Object.create = () => { note('create'); return {}; };
    Reflect.apply = () => { note('apply'); };
    crypto.getRandomValues = (array) => { note('random'); array[0] = 1; return array; };
    const everything = new Proxy({}, { get: (_t, name) => { note('registry ' + String(name)); return everything; } });
    window.__internal_unstable_listeners_object_id__ = everything;
    window.__internal_unstable_listeners_function_id__ = () => note('dispatch');
  )js";
  std::vector<PageCall> calls;
  for (const char* key : {kTestDeliveryKey, kOtherDocument}) {
    calls.push_back(register_listener_call(key, "ping", 1, EventTarget::any(), 7));
    calls.push_back(dispatch_event_call("ping", "{\"n\": 1}", {{key, {1}}}));
    for (auto& call : channel_calls(key, 8, [](const Channel& c) { c.send(2); })) calls.push_back(call);
  }
  // Stored messages meant for another document: refused before anything
  // of the page's is reached.
  const std::vector<StoredMessage> group = {{5, 1, 4096}, {6, 2, 4096}};
  calls.push_back(fetch_call(kOtherDocument, 8, std::span(group).first(1)));
  calls.push_back(fetch_call(kOtherDocument, 8, group));
  const auto page = testing::run_in_page(calls, {{7, "h7"}, {8, "h8"}}, page_code);
  EXPECT_EQ(page["hooked"], nlohmann::json::array());
  const nlohmann::json expected = {
      {{"handler", "h7"}, {"data", {{"event", "ping"}, {"payload", {{"n", 1}}}, {"id", 1}}}},
      {{"handler", "h8"}, {"data", {{"message", 2}, {"index", 0}}}},
      {{"handler", "h8"}, {"data", {{"end", true}, {"index", 1}}}},
  };
  EXPECT_EQ(page["received"], expected);
}

// A data id is counted up and any page can name one: the queue hands a
// body only to the document that owns it, and another's attempt leaves it
// for the owner.
TEST(ChannelData, OnlyTheOwningDocumentTakesItsBody) {
  ChannelDataQueue queue;
  const ChannelDataOwner owner{"main", kTestDeliveryKey};
  const std::uint32_t id = queue.store(std::string("[1]"), owner);
  const ChannelDataOwner strangers[] = {
      {"main", kOtherDocument},     // another document of the same web view
      {"other", kTestDeliveryKey},  // the same key in another web view
      {"main", ""},                 // a call that carried no key
  };
  for (const auto& stranger : strangers) {
    EXPECT_FALSE(queue.take(id, stranger)) << stranger.webview_label << " " << stranger.delivery_key;
  }
  auto body = queue.take(id, owner);
  ASSERT_TRUE(body);
  EXPECT_EQ(std::get<std::string>(*body), "[1]");
  EXPECT_FALSE(queue.take(id, owner));
  // A body stored for a call without a key belongs to nobody.
  const std::uint32_t keyless = queue.store(std::string("[2]"), {"main", ""});
  EXPECT_FALSE(queue.take(keyless, {"main", ""}));
  EXPECT_EQ(queue.drop_owned_by("main"), 1u);
}

// The same for byte messages taken several at a time: a stranger's list
// takes nothing and leaves every body for its owner.
TEST(ChannelData, OnlyTheOwningDocumentTakesItsBodiesSeveralAtATime) {
  ChannelDataQueue queue;
  const ChannelDataOwner owner{"main", kTestDeliveryKey};
  const std::uint32_t ids[] = {queue.store(Bytes(1024, 1), owner), queue.store(Bytes(2048, 2), owner)};
  const ChannelDataOwner strangers[] = {
      {"main", kOtherDocument},     // another document of the same web view
      {"other", kTestDeliveryKey},  // the same key in another web view
      {"main", ""},                 // a call that carried no key
  };
  const std::vector<std::optional<Bytes>> nothing(2);
  for (const auto& stranger : strangers) {
    EXPECT_EQ(queue.take_bytes(ids, stranger, 1 << 20), nothing)
        << stranger.webview_label << " " << stranger.delivery_key;
  }
  const std::vector<std::optional<Bytes>> both = {Bytes(1024, 1), Bytes(2048, 2)};
  EXPECT_EQ(queue.take_bytes(ids, owner, 1 << 20), both);
  EXPECT_EQ(queue.take_bytes(ids, owner, 1 << 20), nothing);
  // A body stored for a call without a key belongs to nobody.
  const std::uint32_t keyless[] = {queue.store(Bytes(1024, 3), {"main", ""})};
  EXPECT_EQ(queue.take_bytes(keyless, {"main", ""}, 1 << 20), std::vector<std::optional<Bytes>>(1));
  EXPECT_EQ(queue.drop_owned_by("main"), 1u);
}

TEST(DeliveryKey, OnlyKeysOfTheDrawnFormAreKept) {
  EXPECT_EQ(delivery_key_or_none(kTestDeliveryKey), kTestDeliveryKey);
  EXPECT_EQ(delivery_key_or_none("A-z_9"), "A-z_9");
  for (const std::string& bad :
       std::vector<std::string>{"", "a'b", "a\\b", "a b", "é", std::string(65, 'a'), std::string("a\0b", 3)}) {
    EXPECT_EQ(delivery_key_or_none(bad), "") << bad;
  }
  // A key that lacks that form never reaches a page as a document's key.
  EXPECT_EQ(delivery_call("channel", "x'); evil(); ('", {"1"}).json_arguments, (std::vector<std::string>{"\"\"", "1"}));
}

// Listener records name their document; emissions group the ids by it,
// only the registering document can drop a record, and a commit keeps the
// records of the few documents that registered last (a page the view
// leaves may come back from the back/forward cache).
TEST(EventBus, ListenerRecordsBelongToTheirDocument) {
  std::size_t kept = 0;
  bool removed_by_other = true, removed_by_owner = false;
  testing::HeadlessApp::run([&](const AppHandle& app) {
    auto bus = event_bus(*app);
    ASSERT_TRUE(bus);
    bus->add_page_listener("main", {"doc-a", true}, "ping", 1, EventTarget::any(), 11);
    bus->add_page_listener("main", {"doc-b", false}, "ping", 2, EventTarget::any(), 12);
    bus->add_page_listener("main", {"doc-a", true}, "ping", 3, EventTarget::any(), 13);
    removed_by_other = bus->remove_page_listener("main", "doc-b", "ping", 3);
    removed_by_owner = bus->remove_page_listener("main", "doc-a", "ping", 3);
    for (const char* key : {"doc-c", "doc-d", "doc-e", "doc-f"}) {
      bus->add_page_listener("main", {key, true}, "ping", 9, EventTarget::any(), 19);
    }
    bus->document_committed("main");
    kept = bus->page_listener_count();
  });
  EXPECT_FALSE(removed_by_other);
  EXPECT_TRUE(removed_by_owner);
  // The four documents that registered last keep their records; doc-a and
  // doc-b, older, lose theirs.
  EXPECT_EQ(kept, 4u);
}

TEST(EventBus, EmissionsGroupIdsByDocumentAndTheLaunchUrlGoesToServicePagesOnly) {
  auto run = testing::HeadlessApp::run([](const AppHandle& app) {
    auto bus = event_bus(*app);
    ASSERT_TRUE(bus);
    bus->add_page_listener("main", {"doc-a", true}, "ping", 1, EventTarget::any(), 11);
    bus->add_page_listener("main", {"doc-b", false}, "ping", 2, EventTarget::any(), 12);
    bus->add_page_listener("main", {"doc-a", true}, "ping", 3, EventTarget::any(), 13);
    bus->deliver_to_pages("ping", std::nullopt, "1");
    bus->deliver_to_pages("ping", std::nullopt, "2", EventBus::Documents::ServiceOnly);
  });
  const auto scripts = run.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find(R"([["doc-a",[1,3]],["doc-b",[2]]])"), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[1].find(R"([["doc-a",[1,3]]])"), std::string::npos) << scripts[1];
}

}  // namespace
}  // namespace quorvin
