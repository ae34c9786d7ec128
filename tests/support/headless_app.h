// A headless application with the `event` plugin (and any other plugins a
// test adds) and one window "main", for tests of code that evaluates
// scripts in pages: the window records every script.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/event_plugin.h"
#include "shell/app_builder.h"
#include "shell/headless/headless_backend.h"
#include "support/command_answer.h"

namespace quorvin::testing {

// Captures the one answer of a command.
class CapturingResponder : public Responder {
 public:
  std::optional<InvokeResponse> answer;

 protected:
  void deliver(InvokeResponse response) override { answer = std::move(response); }
};

// Captures the one answer of a command that may answer from another thread,
// and waits for it.
class WaitingResponder : public Responder {
 public:
  // Any thread. The answer, waiting for it within a generous bound so that
  // a command that never answers fails the test rather than hangs it.
  std::optional<InvokeResponse> wait() {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, std::chrono::minutes(2), [this] { return answer_.has_value(); });
    return answer_;
  }

  // Any thread. The answer if it has come.
  std::optional<InvokeResponse> answer_so_far() {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 protected:
  void deliver(InvokeResponse response) override {
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(response);
    }
    answered_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<InvokeResponse> answer_;
};

struct HeadlessApp {
  AppHandle app;
  HeadlessBackend* backend = nullptr;

  // Runs `scenario` on the main thread once "main" exists, then stops;
  // `prepare` sees the backend first, once "main" exists.
  static HeadlessApp run(std::function<void(const AppHandle&)> scenario,
                         std::vector<std::unique_ptr<Plugin>> extra_plugins = {},
                         std::function<void(HeadlessBackend&)> prepare = {}, HeadlessBackend::Options options = {}) {
    return run_on(std::make_unique<HeadlessBackend>(options), std::move(scenario), std::move(extra_plugins),
                  std::move(prepare));
  }

  // The same on `backend`: a headless backend that records more, or plays
  // a desktop without something. The application (and with it the backend)
  // lives as long as the returned `app`.
  static HeadlessApp run_on(std::unique_ptr<HeadlessBackend> backend, std::function<void(const AppHandle&)> scenario,
                            std::vector<std::unique_ptr<Plugin>> extra_plugins = {},
                            std::function<void(HeadlessBackend&)> prepare = {}) {
    HeadlessApp result;
    HeadlessBackend* backend_seen = nullptr;
    auto builder = AppBuilder::create([](std::span<std::uint8_t> bytes) -> Result<void> {
      for (auto& byte : bytes) byte = 7;
      return success();
    });
    builder->plugin(make_event_plugin());
    for (auto& plugin : extra_plugins) builder->plugin(std::move(plugin));
    builder->setup([scenario, prepare, &backend_seen](const AppHandle& handle) -> Result<void> {
      WindowConfig config;
      config.label = "main";
      config.url = "https://localhost:8443/";
      auto window = TRY(handle->create_window(config));
      if (prepare) prepare(*backend_seen);
      scenario(handle);
      handle->request_exit(0);
      return success();
    });
    result.backend = backend.get();
    backend_seen = backend.get();
    auto context = make_compiled_context();
    auto app = builder->build(std::move(context).value(), std::move(backend));
    EXPECT_TRUE(app) << app.error();
    if (!app) return result;
    result.app = *app;
    result.app->run();
    return result;
  }

  std::vector<std::string> scripts() const { return backend->window_record("main")->scripts; }
  std::vector<PageCall> calls() const { return backend->window_record("main")->calls; }
};

// The delivery key that the calls of these helpers carry: the key of the
// page stand-in of bridge/event_page_runner.h, whose random source gives
// the bytes 0 to 15.
inline constexpr const char* kTestDeliveryKey = "000102030405060708090a0b0c0d0e0f";

// The start of a channel delivery to page callback `id` of the helpers'
// document in the script form of its call; the record follows, then ")".
inline std::string channel_delivery(std::uint32_t id) {
  return "[\"channel\"](\"" + std::string(kTestDeliveryKey) + "\", " + std::to_string(id) + ", ";
}

// Main thread. Calls `command` of `plugin` as the page of window `label`
// would, answering through `responder`.
inline void call_command_through(const AppHandle& app, const std::string& plugin, const std::string& command,
                                 InvokeBody body, std::map<std::string, std::string> headers, const std::string& label,
                                 std::shared_ptr<Responder> responder,
                                 const std::string& delivery_key = kTestDeliveryKey) {
  Invocation call;
  call.command = command;
  call.full_command = "plugin:" + plugin + "|" + command;
  call.body = std::move(body);
  call.headers = std::move(headers);
  call.window_label = label;
  call.webview_label = label;
  // A call of the service's own page, which is local.
  call.delivery_key = delivery_key;
  call.from_local_page = true;
  call.app = app;
  call.responder = std::move(responder);
  app->find_plugin(plugin)->commands().at(command)(call);
}

// Main thread. Calls `command` of `plugin` as the page of window `label`
// ("main" unless given) would, with a JSON or a raw body; the command must
// answer before it returns.
inline InvokeResponse call_command_with_body(const AppHandle& app, const std::string& plugin,
                                             const std::string& command, InvokeBody body,
                                             std::map<std::string, std::string> headers = {},
                                             const std::string& label = "main") {
  auto responder = std::make_shared<CapturingResponder>();
  call_command_through(app, plugin, command, std::move(body), std::move(headers), label, responder);
  EXPECT_TRUE(responder->answer.has_value()) << command << " did not answer at once";
  return responder->answer.value_or(InvokeResponse::error("no answer"));
}

// Main thread. Starts `command` of `plugin` from the page of "main" and
// returns at once, answered or not: for commands that answer later from
// another thread.
inline std::shared_ptr<WaitingResponder> start_command(const AppHandle& app, const std::string& plugin,
                                                       const std::string& command, InvokeBody body) {
  auto responder = std::make_shared<WaitingResponder>();
  call_command_through(app, plugin, command, std::move(body), {}, "main", responder);
  return responder;
}

// Main thread. Calls `command` of `plugin` from the page of "main" and waits
// for its answer, which may come from another thread.
inline InvokeResponse call_command_and_wait(const AppHandle& app, const std::string& plugin, const std::string& command,
                                            InvokeBody body) {
  auto answer = start_command(app, plugin, command, std::move(body))->wait();
  EXPECT_TRUE(answer.has_value()) << command << " gave no answer";
  return answer.value_or(InvokeResponse::error("no answer"));
}

// Main thread. Calls `command` of `plugin` with a JSON body.
inline InvokeResponse call_command(const AppHandle& app, const std::string& plugin, const std::string& command,
                                   nlohmann::json body, std::map<std::string, std::string> headers = {},
                                   const std::string& label = "main") {
  return call_command_with_body(app, plugin, command, std::move(body), std::move(headers), label);
}

// Main thread. Calls `command` of `plugin` with JSON `args` from window
// `label`; whether it succeeded, and its value or failure text.
inline Outcome call(const AppHandle& app, const std::string& plugin, const std::string& command, nlohmann::json args,
                    const std::string& label = "main") {
  return outcome_of(call_command(app, plugin, command, std::move(args), {}, label));
}

}  // namespace quorvin::testing
