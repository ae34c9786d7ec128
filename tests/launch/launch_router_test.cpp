/*
 * Checks the way from launch URLs to page navigations, first in two separate steps and then
 * through a whole run. sign_in_callback_address turns one URL into an address of the service, or
 * into nothing, and read_launch_urls turns JSON text into a list of URLs. The last test runs the
 * application on a headless backend, where a plugin plays the system's part and keeps the window's
 * record for the checks after the run.
 */
#include "launch/launch_router.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "bridge/event_bus.h"
#include "launch/deep_link_plugin.h"
#include "shell/headless/headless_backend.h"

namespace quorvin {
namespace {

constexpr const char* kBase = "https://service.example";

TEST(LaunchRouter, BuildsTheCallbackAddressFromTheQueryAlone) {
  struct Case {
    const char* launch_url;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"quorvin://auth/callback?a=1&b=2", "https://service.example/auth/callback?a=1&b=2"},
      {"quorvin://elsewhere/path?a=1", "https://service.example/auth/callback?a=1"},
      {"other://user:pw@host:9/p?a=1", "https://service.example/auth/callback?a=1"},
      {"quorvin://auth/callback", std::nullopt},
      {"quorvin://auth/callback#x?y", std::nullopt},
      {"quorvin://auth/callback?", "https://service.example/auth/callback?"},
      {"quorvin://auth/callback?#frag", "https://service.example/auth/callback?"},
      {"quorvin://auth/callback?a=1#part", "https://service.example/auth/callback?a=1"},
      {"quorvin://auth/callback?p=a%20b%2F%zz", "https://service.example/auth/callback?p=a%20b%2F%zz"},
      {"quorvin://auth/callback?q='x'", "https://service.example/auth/callback?q=%27x%27"},
      {"quorvin://auth/callback?s=a b\"<>", "https://service.example/auth/callback?s=a%20b%22%3C%3E"},
  };
  for (const auto& c : cases) EXPECT_EQ(sign_in_callback_address(kBase, c.launch_url), c.address) << c.launch_url;
}

// One element that is no string or no URL voids the whole list, and an empty array is a valid list
// of none, not a failure.
TEST(LaunchRouter, ReadsThePayloadCompletelyOrNotAtAll) {
  EXPECT_EQ(read_launch_urls(" [\"quorvin://a?x=1\", \"https://b/\"]\n"),
            (std::vector<std::string>{"quorvin://a?x=1", "https://b/"}));
  EXPECT_EQ(read_launch_urls("[]"), std::vector<std::string>{});
  for (const char* bad : {"", "null", "{}", "\"quorvin://a?x=1\"", "[\"quorvin://a?x=1\", 1]",
                          "[\"quorvin://a?x=1\", \"not a url\"]", "[\"quorvin://a?x=1\"] []", "[\"quorvin://a?x=1\""}) {
    EXPECT_FALSE(read_launch_urls(bad)) << bad;
  }
}

// Through the real startup: the router is the setup step's native listener
// of the shell's own announcements, and every URL with a query becomes one
// navigation, in order.
TEST(LaunchRouter, NavigatesTheMainWindowOncePerUrlWithAQuery) {
  HeadlessBackend* backend = nullptr;
  std::optional<HeadlessWindowRecord> record;
  struct Driver : Plugin {
    // Both members refer to the test's variables: make_backend sets the pointer, and the record
    // has to outlast the plugin and the window.
    HeadlessBackend*& backend;
    std::optional<HeadlessWindowRecord>& record;
    Driver(HeadlessBackend*& b, std::optional<HeadlessWindowRecord>& r) : backend(b), record(r) {}
    std::string name() const override { return "driver"; }
    void on_event(const AppHandle& app, const RunEvent& event) override {
      if (event.kind == RunEventKind::Ready) {
        // What a page's `emit` of an event with the announcement's name does:
        // page and native listeners of the bus hear it, the router does not.
        event_bus(*app)->emit(kLaunchUrlEvent, nlohmann::json::array({"quorvin://from-page/x?emitted=1"}));
        backend->simulate_open(
            {"quorvin://auth/callback?n=1", "quorvin://no-query", "not a url", "quorvin://x/y?n=2#f"});
        backend->simulate_open({"quorvin://auth/callback"});
        backend->simulate_reopen();
      } else if (event.kind == RunEventKind::Reopen) {
        // The record is copied before the close, which lets the run end; the reopen was raised
        // after both batches, so their navigations are in it.
        record = backend->window_record("main");
        app->find_window("main")->close();
      }
    }
  };
  StartupOptions options;
  options.start_update_check = nullptr;  // no network work racing the test's end
  options.make_backend = [&backend](const CompiledContext&, const std::vector<std::string>&) {
    auto made = std::make_unique<HeadlessBackend>();
    backend = made.get();
    return made;
  };
  options.extra_plugins = {[&] { return std::make_unique<Driver>(backend, record); }};
  EXPECT_EQ(run_application(std::move(options)), 0);
  ASSERT_TRUE(record);
  const std::string base = make_compiled_context()->config.service_url;
  EXPECT_EQ(record->navigations, (std::vector<std::string>{base + "/auth/callback?n=1", base + "/auth/callback?n=2"}));
}

}  // namespace
}  // namespace quorvin
