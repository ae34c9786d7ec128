/*
 * Follows events from the plugin's commands to the listeners that hear them. Commands run inside a
 * headless application, which records the calls meant for the page; several tests then replay
 * those calls in a page run by Node and compare what its callbacks received. Two tests skip the
 * application and build the registration and dispatch calls directly. The last one listens
 * natively and emits from a worker thread, to pin down thread and order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/event_bus.h"
#include "bridge/event_calls.h"
#include "bridge/event_name.h"
#include "bridge/event_page_runner.h"
#include "bridge/injected_scripts.h"
#include "shell/main_thread.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using testing::call_command;
using testing::HeadlessApp;

// The failure text travels as a JSON string, so it is parsed to drop the quotes and escapes. The
// kind check does not stop the helper: an answer that is not a JSON string makes `get` throw.
std::string rejection(const InvokeResponse& answer) {
  EXPECT_EQ(answer.kind, InvokeResponse::Kind::Failure);
  return nlohmann::json::parse(answer.json_text).get<std::string>();
}

TEST(EventPlugin, RefusesNamesOutsideTheRuleWithItsText) {
  HeadlessApp::run([](const AppHandle& app) {
    const std::string rule = kEventNameRuleText;
    struct Case {
      const char* command;
      nlohmann::json args;
    };
    // Apart from the name, the arguments are well formed, so the refusal can only come from
    // `event`. The space, dot, quote and semicolon each break the rule.
    const Case cases[] = {
        {"emit", {{"event", "a b"}}},
        {"emit", {{"event", "a.b"}}},
        {"listen", {{"event", "x'y"}, {"target", {{"kind", "Any"}}}, {"handler", 1u}}},
        {"unlisten", {{"event", "a;b"}, {"eventId", 1}}},
        {"emit_to", {{"event", "a b"}, {"target", {{"kind", "App"}}}}},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(rejection(call_command(app, "event", c.command, c.args)),
                "invalid args `event` for command `" + std::string(c.command) + "`: " + rule)
          << c.args.dump();
    }
    // The slash, the colon and letters outside ASCII are within the rule. Emitting needs neither a
    // payload nor a listener to succeed.
    for (const char* name : {"a/b", "a:b", "événement"}) {
      EXPECT_EQ(call_command(app, "event", "emit", {{"event", name}}).kind, InvokeResponse::Kind::JsonSuccess) << name;
    }
    // The name is valid here, so the error moves on to `target`: first an unknown kind, then no
    // target at all.
    EXPECT_EQ(rejection(call_command(app, "event", "listen",
                                     {{"event", "e"}, {"target", {{"kind", "Nope"}}}, {"handler", 1u}})),
              "invalid args `target` for command `listen`: unknown variant `Nope`, expected one of `Any`, "
              "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
    EXPECT_EQ(rejection(call_command(app, "event", "emit_to", {{"event", "e"}})),
              "invalid args `target` for command `emit_to`: command emit_to missing required key target");
  });
}

// Listeners registered through the plugin, emissions through the plugin,
// and the page's callbacks seeing exactly what the target rule lets through.
TEST(EventPlugin, DeliversToPageListenersByTarget) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  // Filled inside the scenario but read after the application has ended, so it lives outside the
  // lambda.
  std::vector<std::uint32_t> ids;
  auto run = HeadlessApp::run([&ids](const AppHandle& app) {
    // The answer to `listen` is the listener's id, which each delivery carries back. Ids are kept
    // in registration order: ids[0] is the Any listener, ids[1] the Window one.
    auto listen = [&](nlohmann::json target, std::uint32_t handler) {
      auto answer = call_command(app, "event", "listen", {{"event", "ping"}, {"target", target}, {"handler", handler}});
      EXPECT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess);
      ids.push_back(nlohmann::json::parse(answer.json_text).get<std::uint32_t>());
    };
    listen({{"kind", "Any"}}, 101);
    listen({{"kind", "Window"}, {"label", "main"}}, 102);
    // An emission without a target reaches both listeners.
    call_command(app, "event", "emit", {{"event", "ping"}, {"payload", {{"n", 1}}}});
    // AnyLabel matches on the label alone, so the Window listener of "main" hears this as well as
    // the Any listener.
    call_command(app, "event", "emit_to",
                 {{"event", "ping"}, {"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"payload", 2}});
    // Same label, but a Webview target does not match a Window listener: only the Any listener
    // hears payload 3.
    call_command(app, "event", "emit_to",
                 {{"event", "ping"}, {"target", {{"kind", "Webview"}, {"label", "main"}}}, {"payload", 3}});
    // Nobody listens to "other", so this must add nothing to what the page receives.
    call_command(app, "event", "emit", {{"event", "other"}, {"payload", 4}});
  });
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);

  auto page = testing::run_in_page(run.calls(), {{101, "any"}, {102, "window"}});
  ASSERT_TRUE(page.is_object());

  auto received = [&](std::uint32_t id, nlohmann::json payload, const char* handler) {
    return nlohmann::json{{"handler", handler}, {"data", {{"event", "ping"}, {"payload", payload}, {"id", id}}}};
  };
  // Two, two and one deliveries for the three "ping" emissions, in emission order and, within one
  // emission, in registration order.
  const nlohmann::json expected = {
      received(ids[0], {{"n", 1}}, "any"), received(ids[1], {{"n", 1}}, "window"),
      received(ids[0], 2, "any"),          received(ids[1], 2, "window"),
      received(ids[0], 3, "any"),
  };
  EXPECT_EQ(page["received"], expected);
}

TEST(EventPlugin, UnlistenDropsTheRecordAndThePageCallback) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  auto run = HeadlessApp::run([](const AppHandle& app) {
    auto answer =
        call_command(app, "event", "listen", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 7u}});
    ASSERT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
    const auto id = nlohmann::json::parse(answer.json_text).get<std::uint32_t>();
    // Emitted without a payload, which the page must see as null.
    call_command(app, "event", "emit", {{"event", "ping"}});
    EXPECT_EQ(call_command(app, "event", "unlisten", {{"event", "ping"}, {"eventId", id}}).json_text, "null");
    call_command(app, "event", "emit", {{"event", "ping"}});
  });
  const auto calls = run.calls();
  // Registration, one delivery, unregistration; the second emission finds
  // no native record and sends nothing.
  ASSERT_EQ(calls.size(), 3u);
  auto page = testing::run_in_page(calls, {{7, "handler"}});
  ASSERT_EQ(page["received"].size(), 1u);
  EXPECT_EQ(page["received"][0]["data"]["payload"], nullptr);
  // The callback is gone: run after the unregistration, the delivery finds
  // the registry entry but no callback, and warns.
  auto again = testing::run_in_page({calls[0], calls[2], calls[1]}, {{7, "handler"}});
  EXPECT_TRUE(again["received"].empty());
  ASSERT_EQ(again["logged"].size(), 1u);  // the unknown-callback warning
}

TEST(EventCalls, HostileNamesAndPayloadsStayData) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  // Native emitters are not held to the naming rule, so every quoting trick
  // must come back as plain text.
  const std::vector<std::string> names = {"x'); __injected__(); ('",
                                          "x\\'); __injected__(); //",
                                          "line\nbreak\u2028sep",
                                          "\"double\"",
                                          "</script>",
                                          std::string("nul\0byte", 8),
                                          "bad\xff utf8"};
  std::vector<PageCall> calls;
  std::uint32_t id = 1;
  for (const auto& name : names) {
    // Each name gets its own id and callback, 1 with 501 up to 7 with 507, so a delivery that went
    // astray would show up under another entry.
    calls.push_back(register_listener_call(testing::kTestDeliveryKey, name, id, EventTarget::any(), 500 + id));
    calls.push_back(dispatch_event_call(name, event_payload_json({{"text", "'); __injected__(); ('"}}),
                                        {{testing::kTestDeliveryKey, {id}}}));
    ++id;
  }
  std::map<std::uint32_t, std::string> handlers;
  for (std::uint32_t i = 1; i < id; ++i) handlers[500 + i] = "h" + std::to_string(i);
  auto page = testing::run_in_page(calls, handlers);
  ASSERT_TRUE(page.is_object());
  EXPECT_FALSE(page["injected"].get<bool>());
  ASSERT_EQ(page["received"].size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // One name holds the byte 0xFF, which is not valid UTF-8. A plain `dump` would throw on it;
    // with `replace` it becomes U+FFFD, which is also what the page must receive.
    const auto expected_name = nlohmann::json(names[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(page["received"][i]["data"]["event"], nlohmann::json::parse(expected_name)) << i;
    EXPECT_EQ(page["received"][i]["data"]["payload"]["text"], "'); __injected__(); ('");
  }
}

// A payload reaches the listener as the data emitted. Written into a
// script as an object literal, a "__proto__" key would have set the
// payload's prototype instead of being a key of it.
TEST(EventBus, APayloadArrivesAsTheDataEmitted) {
  ASSERT_TRUE(testing::node_available()) << testing::kNodeMissing;
  const nlohmann::json payload = nlohmann::json::parse(R"({"__proto__": {"polluted": true}, "list": [1, "2"]})");
  const std::vector<PageCall> calls = {
      register_listener_call(testing::kTestDeliveryKey, "ping", 1, EventTarget::any(), 7),
      dispatch_event_call("ping", event_payload_json(payload), {{testing::kTestDeliveryKey, {1}}}),
  };
  auto page = testing::run_in_page(calls, {{7, "h7"}});
  ASSERT_EQ(page["received"].size(), 1u);
  // The comparison includes the "__proto__" key itself, which would be absent from the page's
  // answer had it become the prototype.
  EXPECT_EQ(page["received"][0]["data"]["payload"], payload);
}

TEST(EventBus, NativeListenersRunOnTheMainThreadInEmissionOrder) {
  // Both are filled by the native listeners without a lock, which holds only while those run on
  // the main thread. They outlive the scenario because the worker's emissions are delivered after
  // it returns.
  std::vector<std::string> seen;
  std::vector<bool> on_main;
  auto run = HeadlessApp::run([&](const AppHandle& app) {
    auto bus = event_bus(*app);
    ASSERT_TRUE(bus);
    auto listened =
        call_command(app, "event", "listen", {{"event", "tick"}, {"target", {{"kind", "App"}}}, {"handler", 9u}});
    EXPECT_EQ(listened.kind, InvokeResponse::Kind::JsonSuccess) << listened.json_text;
    bus->listen("tick", EventTarget::any(), [&](const NativeEvent& event) {
      seen.push_back(event.payload_json);
      on_main.push_back(is_main_thread());
    });
    // Hears untargeted emissions and those to window "main", but not the one to the App target.
    bus->listen("tick", EventTarget::window("main"),
                [&](const NativeEvent& event) { seen.push_back("window:" + event.payload_json); });
    std::thread worker([bus] {
      for (int i = 0; i < 50; ++i) bus->emit("tick", i);
      bus->emit_to(EventTarget::app(), "tick", "app");
    });
    // Joining blocks the main thread, so all 51 worker emissions are made but none can have been
    // delivered to a native listener yet.
    worker.join();
    // Made on the main thread: native listeners have run when emit returns.
    bus->emit_to(EventTarget::window("main"), "tick", "now");
    // Only the direct emission has been heard, ahead of the worker's earlier ones still waiting
    // for the main thread. Payloads arrive as JSON text, hence the inner quotes.
    EXPECT_EQ(seen, (std::vector<std::string>{"\"now\"", "window:\"now\""}));
    // Cleared so that the check after the run sees the worker's emissions alone.
    seen.clear();
  });
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    expected.push_back(std::to_string(i));
    expected.push_back("window:" + std::to_string(i));
  }
  // A single entry, since the App target passes the window listener by: 101 entries in all.
  expected.push_back("\"app\"");
  EXPECT_EQ(seen, expected);
  // An empty list would pass too, but the check on `seen` has already shown that the listeners
  // ran.
  EXPECT_TRUE(std::all_of(on_main.begin(), on_main.end(), [](bool b) { return b; }));
  // The page's App listener heard the worker's emissions in order, each in
  // its own dispatch call after the registration.
  const auto calls = run.calls();
  // One registration, 50 numbers and "app". The emission to window "main" adds no call, as it does
  // not match the page's App listener.
  ASSERT_EQ(calls.size(), 1u + 50u + 1u);
  // The registration takes index 0, so the emission of number i is at i + 1.
  EXPECT_EQ(calls[1].json_arguments[0], R"({"event":"tick","payload":0})");
  EXPECT_EQ(calls[50].json_arguments[0], R"({"event":"tick","payload":49})");
  EXPECT_EQ(calls[51].json_arguments[0], R"({"event":"tick","payload":"app"})");
}

}  // namespace
}  // namespace quorvin
