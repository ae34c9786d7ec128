// Calls commands the way a page does, through a Dispatcher with the test's
// own permission data, on a headless application whose event loop keeps
// running: for commands that answer later from other threads and send to
// the page meanwhile. The application runs on the test's thread; the
// scenario runs on a second thread and waits for each answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/permission_authority.h"
#include "plugins/event_plugin.h"
#include "shell/app_builder.h"
#include "shell/headless/headless_backend.h"
#include "support/command_answer.h"
#include "support/headless_app.h"

namespace quorvin::testing {

// A grant of `command` to the local page of window "main" (the service's own
// origin counts as local).
inline PermissionData grant_to_main(const std::vector<std::string>& commands) {
  PermissionData data;
  for (const auto& command : commands) data.grants[command] = {GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
  return data;
}

class DispatchDriver {
 public:
  struct Setup {
    std::vector<std::unique_ptr<Plugin>> plugins;  // after the `event` plugin
    // Changes to the compiled-in context (plugin sections, version) before
    // the application is built.
    std::function<void(CompiledContext&)> edit_context;
    // What the dispatcher grants; the compiled-in table is not used.
    PermissionData permissions;
    std::string page_origin = "https://localhost:8443";
  };

  // Test thread. Builds and runs the application with window "main", runs
  // `scenario` on a second thread once the window exists, then stops.
  static void run(Setup setup, const std::function<void(DispatchDriver&)>& scenario) {
    DispatchDriver driver;
    driver.origin_ = setup.page_origin;
    auto builder = AppBuilder::create();
    ASSERT_TRUE(builder) << builder.error();
    builder->plugin(make_event_plugin());
    for (auto& plugin : setup.plugins) builder->plugin(std::move(plugin));
    driver.invoke_key_ = builder->invoke_key();
    std::promise<void> ready;
    builder->setup([&driver, &ready, permissions = setup.permissions](const AppHandle& app) -> Result<void> {
      // The scenario starts whatever happens here; without a dispatcher it
      // does nothing.
      struct Release {
        std::promise<void>& ready;
        ~Release() { ready.set_value(); }
      } release{ready};
      WindowConfig config;
      config.label = "main";
      config.url = driver.origin_ + "/";
      auto window = TRY(app->create_window(config));
      auto authority = TRY(PermissionAuthority::create(permissions, app->context().config));
      driver.dispatcher_ = std::make_unique<Dispatcher>(
          app, std::make_shared<const PermissionAuthority>(std::move(authority)), driver.invoke_key_);
      return success();
    });
    auto backend = std::make_unique<HeadlessBackend>();
    driver.backend_ = backend.get();
    auto context = make_compiled_context();
    ASSERT_TRUE(context) << context.error();
    if (setup.edit_context) setup.edit_context(*context);
    auto app = builder->build(std::move(context).value(), std::move(backend));
    ASSERT_TRUE(app) << app.error();
    driver.app_ = *app;
    std::thread scenario_thread([&] {
      ready.get_future().wait();
      if (driver.dispatcher_) {
        scenario(driver);
      } else {
        ADD_FAILURE() << "the application's setup step failed";
      }
      driver.settle();
      driver.app_->request_exit(0);
    });
    driver.app_->run();
    scenario_thread.join();
    driver.dispatcher_.reset();
  }

  // Scenario thread. Calls `cmd` ("plugin:x|y") with `body` from the page of
  // "main" and waits for the answer, then for everything the main thread
  // had been asked to do before it (so scripts sent ahead of the answer are
  // recorded).
  InvokeResponse call(const std::string& cmd, nlohmann::json body) {
    auto responder = std::make_shared<WaitingResponder>();
    InvokeRequest request;
    request.cmd = cmd;
    request.origin = origin_;
    request.body = std::move(body);
    request.invoke_key = invoke_key_;
    request.webview_label = "main";
    request.delivery_key = kTestDeliveryKey;
    app_->post([this, request = std::move(request), responder]() mutable {
      dispatcher_->dispatch(std::move(request), responder);
    });
    auto answer = responder->wait();
    settle();
    if (!answer) {
      ADD_FAILURE() << cmd << " gave no answer";
      return InvokeResponse::error("no answer");
    }
    return *answer;
  }

  // Scenario thread. Waits until every task posted to the main thread so
  // far has run.
  void settle() {
    std::promise<void> done;
    app_->post([&done] { done.set_value(); });
    done.get_future().wait();
  }

  // Scenario thread. Waits (within a generous bound, so that a fault fails
  // rather than hangs) until `predicate` holds for the calls made in
  // "main"; true when it did.
  bool wait_for_calls(const std::function<bool(const std::vector<PageCall>&)>& predicate) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
      settle();
      if (predicate(calls())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Any thread. The scripts run in the web view of "main" so far (calls in
  // their script form among them), and the calls made in it.
  std::vector<std::string> scripts() const { return backend_->window_record("main")->scripts; }
  std::vector<PageCall> calls() const { return backend_->window_record("main")->calls; }

  const AppHandle& app() const { return app_; }
  HeadlessBackend& backend() const { return *backend_; }

 private:
  std::string origin_;
  std::string invoke_key_;
  AppHandle app_;
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// The messages a channel delivered to page callback `channel_id`, in the
// order they were sent, from the calls made in a headless window: each
// message's JSON and index; the end record gives {"end": index}.
inline std::vector<nlohmann::json> channel_messages(const std::vector<PageCall>& calls, std::uint32_t channel_id) {
  std::vector<nlohmann::json> messages;
  for (const auto& call : calls) {
    if (call.path.empty() || call.path.back() != "channel" || call.json_arguments.size() != 3 ||
        call.json_arguments[1] != std::to_string(channel_id)) {
      continue;
    }
    const auto record = nlohmann::json::parse(call.json_arguments[2]);
    if (record.contains("end")) {
      messages.push_back({{"end", record["index"]}});
    } else {
      messages.push_back({{"message", record["message"]}, {"index", record["index"]}});
    }
  }
  return messages;
}

}  // namespace quorvin::testing
