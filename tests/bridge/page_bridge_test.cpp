#include "bridge/page_bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/event_bus.h"
#include "bridge/page_state.h"
#include "bridge/resource_table.h"
#include "support/dispatch_driver.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using testing::DispatchDriver;

constexpr const char* kService = "https://localhost:8443/";
constexpr const char* kForeign = "https://127.0.0.1:8443/steal";
constexpr const char* kRefused = "\"Command plugin:event|emit not allowed by ACL\"";

std::string posted(const std::string& key, std::uint32_t callback) {
  return nlohmann::json({{"cmd", "plugin:event|emit"},
                         {"callback", callback},
                         {"error", callback + 1},
                         {"payload", {{"event", "e"}}},
                         {"__quorvin_invoke_key__", key}})
      .dump();
}

// The key a committed document was handed, read back from its script.
std::string handed_key(const std::string& script) {
  std::smatch match;
  if (!std::regex_search(script, match, std::regex(R"re(\.key\("([^"]+)"\))re"))) return "";
  return match[1];
}

// A page bridge over "main" whose permission data grants plugin:event|emit
// to local pages only; the scenario drives it as the web view would.
class BridgeScene {
 public:
  explicit BridgeScene(DispatchDriver& driver) : driver_(driver) {
    on_main([this] {
      const auto& app = driver_.app();
      auto authority =
          PermissionAuthority::create(testing::grant_to_main({"plugin:event|emit"}), app->context().config);
      ASSERT_TRUE(authority) << authority.error();
      auto dispatcher = std::make_shared<Dispatcher>(
          app, std::make_shared<const PermissionAuthority>(std::move(authority).value()), app->invoke_key(),
          [this](const std::string& line) { diagnostics.push_back(line); });
      bridge_ = std::make_shared<PageBridge>(app, std::move(dispatcher));
    });
  }

  // Scenario thread. What the page of "main" gets from one step: the
  // scripts evaluated in it meanwhile.
  std::vector<std::string> commit(const std::string& url) {
    return step([this, url] { bridge_->handle_document_committed("main", url); });
  }
  std::vector<std::string> post(const std::string& page_url, std::string message) {
    return step([this, page_url, message = std::move(message)]() mutable {
      bridge_->handle_script_message("main", page_url, std::move(message));
    });
  }

  // Scenario thread. What the bridge answered a scheme request with, at
  // once (nothing when it kept the request open).
  std::optional<SchemeResponse> scheme(SchemeRequest request) {
    std::optional<SchemeResponse> answered;
    on_main([this, &answered, request = std::move(request)]() mutable {
      bridge_->handle_scheme_request(std::move(request),
                                     [&answered](SchemeResponse response) { answered = std::move(response); });
    });
    return answered;
  }

  std::vector<std::string> diagnostics;  // main thread; read after a step

 private:
  void on_main(std::function<void()> work) {
    driver_.app()->post(std::move(work));
    driver_.settle();
  }
  std::vector<std::string> step(std::function<void()> work) {
    const auto before = driver_.scripts().size();
    on_main(std::move(work));
    driver_.settle();  // the evaluations it posted
    auto scripts = driver_.scripts();
    return {scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end()};
  }

  DispatchDriver& driver_;
  std::shared_ptr<PageBridge> bridge_;
};

TEST(PageBridge, PostedCallsActOnlyForTheDocumentThatCommittedLast) {
  DispatchDriver::run({}, [](DispatchDriver& driver) {
    BridgeScene scene(driver);
    const std::string run_key = driver.app()->invoke_key();

    // Nothing has committed yet: no key is valid, not even the run's.
    EXPECT_TRUE(scene.post(kService, posted(run_key, 1)).empty());

    // A foreign page commits and gets a key of its own, usable for its own
    // origin only.
    auto handed = scene.commit(kForeign);
    ASSERT_EQ(handed.size(), 1u);
    const std::string foreign_key = handed_key(handed[0]);
    ASSERT_EQ(foreign_key.size(), 20u) << handed[0];
    EXPECT_EQ(scene.post(kForeign, posted(foreign_key, 10)),
              std::vector<std::string>{page_call_script(posted_answer_call(foreign_key, 11, kRefused))});

    // The service commits (a back navigation, a launch URL): a new key. The
    // foreign page may still be running and posting with its key; the
    // address is the service's now, but the key died with the commit.
    handed = scene.commit(kService);
    ASSERT_EQ(handed.size(), 1u);
    const std::string service_key = handed_key(handed[0]);
    EXPECT_NE(service_key, foreign_key);
    EXPECT_TRUE(scene.post(kService, posted(foreign_key, 20)).empty());
    EXPECT_TRUE(scene.post(kService, posted(run_key, 22)).empty());
    EXPECT_EQ(scene.post(kService, posted(service_key, 30)),
              std::vector<std::string>{page_call_script(posted_answer_call(service_key, 30, "null"))});

    // Each dropped call wrote its one line, with the expected key masked.
    driver.settle();
    const std::string masked = "__quorvin_invoke_key__ expected ******************** but received ";
    EXPECT_EQ(scene.diagnostics,
              (std::vector<std::string>{masked + "\"" + foreign_key + "\"", masked + "\"" + run_key + "\""}));

    // A reload of the service: the page before it keeps nothing.
    handed = scene.commit(kService);
    EXPECT_NE(handed_key(handed.at(0)), service_key);
    EXPECT_TRUE(scene.post(kService, posted(service_key, 40)).empty());
  });
}

// A scheme request with a wrong key is finished at once, its body never
// read, with its one line on standard error; no answer of the call reaches
// the page (the refusal carries no response-status header).
TEST(PageBridge, AWrongKeyOverTheSchemeIsFinishedAtOnceWithItsBodyUnread) {
  DispatchDriver::run({}, [](DispatchDriver& driver) {
    BridgeScene scene(driver);
    SchemeRequest request;
    request.webview_label = "main";
    request.method = "POST";
    request.path = "/plugin%3Aevent%7Cemit";
    request.headers = {{"content-type", "application/json"},
                       {"quorvin-invoke-key", "not-the-key-at-all!!"},
                       {"origin", "https://127.0.0.1:8443"},
                       {"quorvin-callback", "1"},
                       {"quorvin-error", "2"}};
    bool read = false;
    request.read_body = [&read](SchemeRequest&) { read = true; };
    auto answered = scene.scheme(std::move(request));
    ASSERT_TRUE(answered) << "the request was left open";
    EXPECT_EQ(answered->status, 403);
    EXPECT_TRUE(answered->body.empty());
    EXPECT_FALSE(read);
    driver.settle();
    EXPECT_EQ(scene.diagnostics, std::vector<std::string>{"__quorvin_invoke_key__ expected ******************** but "
                                                          "received \"not-the-key-at-all!!\""});
  });
}

TEST(PageBridge, HostilePostedMessagesGetTheirErrorInTheConsoleAndTheNextCallIsAnswered) {
  DispatchDriver::run({}, [](DispatchDriver& driver) {
    BridgeScene scene(driver);
    const std::string key = handed_key(scene.commit(kService).at(0));
    const std::pair<std::string, std::string> cases[] = {
        {"1e400", "number overflow parsing '1e400'"},
        {R"({"cmd":"plugin:event|emit","callback":1,"error":2,"payload":[1e400],"__quorvin_invoke_key__":"k"})",
         "number overflow parsing '1e400'"},
        {std::string(100000, '[') + std::string(100000, ']'), "JSON nested deeper than 512 levels"},
        {R"({"cmd":"x","payload":)" + std::string(100000, '['), "JSON nested deeper than 512 levels"},
        {"\"\xed\xa0\x80\"", "ill-formed UTF-8 byte"},
        {"\"" + std::string(1 << 20, 'x'), "missing closing quote"},
    };
    std::uint32_t callback = 100;
    for (const auto& [message, expected] : cases) {
      SCOPED_TRACE(message.substr(0, 30));
      auto scripts = scene.post(kService, message);
      ASSERT_EQ(scripts.size(), 1u);
      EXPECT_TRUE(scripts[0].starts_with("console.error(\"")) << scripts[0].substr(0, 200);
      EXPECT_NE(scripts[0].find(expected), std::string::npos) << scripts[0].substr(0, 200);
      EXPECT_EQ(scene.post(kService, posted(key, callback)),
                std::vector<std::string>{page_call_script(posted_answer_call(key, callback, "null"))});
      callback += 2;
    }
  });
}

// A document that ends without dropping what it registered (a reload, a
// navigation) leaves nothing in the shell that it cannot use again: its
// resources would be kept until the window closes, and the large messages
// its channels were still to fetch kept for good, though no later document
// can name any of them. Its listener records stay (bounded, see EventBus):
// the page may come back from the back/forward cache, and deliveries to
// them run in no other document.
TEST(PageBridge, ACommitDropsWhatTheDocumentBeforeItHeld) {
  std::size_t listeners_before = 0, resources_before = 0, listeners_after = 1, resources_after = 1;
  std::size_t queued_before = 0, queued_after = 0;
  std::shared_ptr<PageState> pages;
  std::uint32_t elsewhere = 0;
  testing::HeadlessApp::run([&](const AppHandle& app) {
    pages = page_state(*app);
    auto& queue = pages->channel_data;
    auto bridge = PageBridge::create(app);
    auto bus = event_bus(*app);
    ASSERT_TRUE(bus);
    bridge->handle_document_committed("main", kService);
    const auto answer = testing::call_command(app, "event", "listen",
                                              {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 7u}});
    ASSERT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
    // A native listener belongs to the application, not to a document.
    bus->listen("ping", EventTarget::any(), [](const NativeEvent&) {});
    resource_table_of(*app, "main")->add(std::make_shared<int>(1));
    // A channel of this page that the page was yet to fetch from, and a body
    // stored for another web view.
    Channel channel(
        pages, 9, [](PageCall) {}, "main");
    channel.send_raw(Bytes(kDirectRawLimit, 1));
    channel.send(std::string(kDirectJsonLimit, 'x'));
    elsewhere = queue.store(std::string("[1]"), {"other", testing::kTestDeliveryKey});
    listeners_before = bus->page_listener_count();
    resources_before = resource_count(*app);
    queued_before = queue.size();

    bridge->handle_document_committed("main", kService);  // a reload
    listeners_after = bus->page_listener_count();
    resources_after = resource_count(*app);
    queued_after = queue.size();
    EXPECT_EQ(bus->native_listener_count(), 1u);
  });
  EXPECT_EQ(listeners_before, 1u);
  EXPECT_EQ(resources_before, 1u);
  EXPECT_EQ(queued_before, 3u);
  EXPECT_EQ(listeners_after, 1u);
  EXPECT_EQ(resources_after, 0u);
  EXPECT_EQ(queued_after, 1u);
  EXPECT_TRUE(pages->channel_data.take(elsewhere, {"other", testing::kTestDeliveryKey}));
}

// A channel opened by a document that was then replaced sends nothing
// more: the new page would run the old page's deliveries (to a callback
// number it may use for something else), and the bodies stored for it to
// fetch would wait until the next commit.
TEST(PageBridge, AChannelOfAReplacedDocumentFallsSilent) {
  std::vector<PageCall> calls;
  std::size_t queued_growth = 1;
  bool open_before = false, open_after = true;
  testing::HeadlessApp::run([&](const AppHandle& app) {
    auto pages = page_state(*app);
    auto& queue = pages->channel_data;
    auto bridge = PageBridge::create(app);
    bridge->handle_document_committed("main", kService);
    {
      Channel channel(
          pages, 5, [&calls](PageCall call) { calls.push_back(std::move(call)); }, "main");
      channel.send(1);
      open_before = channel.is_open();
      bridge->handle_document_committed("main", kService);  // a reload
      open_after = channel.is_open();
      const std::size_t queued = queue.size();
      channel.send(2);
      channel.send(std::string(kDirectJsonLimit, 'x'));
      channel.send_raw(Bytes(kDirectRawLimit, 1));
      channel.close();
      queued_growth = queue.size() - queued;
    }  // the last copy goes: no end record either
  });
  EXPECT_TRUE(open_before);
  EXPECT_FALSE(open_after);
  EXPECT_EQ(queued_growth, 0u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].json_arguments.back(), R"({"message":1,"index":0})") << page_call_script(calls[0]);
}

}  // namespace
}  // namespace quorvin
