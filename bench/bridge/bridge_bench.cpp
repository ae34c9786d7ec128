// The application as shipped, with three additions that exist only here:
// a plugin `bench` whose `noop` command is granted to the service's pages, an
// `benchecho` scheme that returns the request body, and posted messages that
// start with "bench:" answered straight away by evaluating script. The page
// compares calls through the bridge with those bare transports.
//
// Latency is timed here, not in the page (whose clock is coarse): each
// arrival of a measured call is stamped with the monotonic clock, and in a
// loop of sequential calls the gap between two arrivals is one whole round
// trip (answer, page, next request). `bench|road` starts a measured road,
// `bench|finish` appends its gaps to the file named by QUORVIN_BENCH_SAMPLES.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bridge/command_args.h"
#include "bridge/page_bridge.h"
#include "config/permission_data.h"

namespace quorvin {
namespace {

// Arrival times of the calls of the road being measured. Main thread (every
// transport hands calls over there); the lock only keeps it plainly safe.
class ArrivalLog {
 public:
  static ArrivalLog& instance() {
    static ArrivalLog log;
    return log;
  }
  void stamp() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (!road_.empty()) arrivals_.push_back(now);
  }
  // A cross-origin preflight seen during the road: calls that need one
  // pay a second round trip.
  void preflight() {
    std::lock_guard lock(mutex_);
    if (!road_.empty()) ++preflights_;
  }
  void start(std::string road) {
    std::lock_guard lock(mutex_);
    road_ = std::move(road);
    arrivals_.clear();
    preflights_ = 0;
  }
  void finish() {
    std::lock_guard lock(mutex_);
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < arrivals_.size(); ++i) {
      gaps.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(arrivals_[i] - arrivals_[i - 1]).count());
    }
    if (const char* path = std::getenv("QUORVIN_BENCH_SAMPLES")) {
      if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n",
                     nlohmann::json{{"road", road_}, {"preflights", preflights_}, {"gaps_ns", gaps}}.dump().c_str());
        std::fclose(file);
      }
    }
    road_.clear();
    arrivals_.clear();
  }

 private:
  std::mutex mutex_;
  std::string road_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::size_t preflights_ = 0;
};

class BenchPlugin : public Plugin {
 public:
  std::string name() const override { return "bench"; }
  const CommandTable& commands() const override {
    static const CommandTable table = {
        {"noop",
         [](const Invocation& call) {
           ArrivalLog::instance().stamp();
           call.resolve(nullptr);
         }},
        {"road",
         [](const Invocation& call) {
           auto road = arg<std::string>(call, "name");
           if (!road) return call.reject(road.error());
           ArrivalLog::instance().start(*road);
           call.resolve(nullptr);
         }},
        {"finish",
         [](const Invocation& call) {
           ArrivalLog::instance().finish();
           call.resolve(nullptr);
         }},
    };
    return table;
  }
};

class BenchIntegration : public PageIntegration {
 public:
  BenchIntegration(std::weak_ptr<Application> app, std::shared_ptr<PageBridge> bridge)
      : app_(std::move(app)), bridge_(std::move(bridge)) {}

  std::vector<std::string> page_scripts(const std::string& window, const std::string& webview) override {
    return bridge_->page_scripts(window, webview);
  }
  std::vector<std::string> uri_schemes() const override {
    auto schemes = bridge_->uri_schemes();
    schemes.push_back("benchecho");
    return schemes;
  }
  void handle_scheme_request(SchemeRequest request, SchemeResponder respond) override {
    if (request.method == "OPTIONS") ArrivalLog::instance().preflight();
    if (!request.uri.starts_with("benchecho:")) return bridge_->handle_scheme_request(std::move(request), respond);
    ArrivalLog::instance().stamp();
    SchemeResponse response;
    if (request.uri.starts_with("benchecho://localhost/shaped")) {
      // The headers of a bridge answer.
      response.headers = {{"Content-Type", "application/json"},
                          {"Quorvin-Response", "ok"},
                          {"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Expose-Headers", "Quorvin-Response"}};
    } else {
      response.headers = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
    }
    // The backend reads a body only when asked to, as the bridge does once
    // a call has passed its checks.
    if (request.read_body) request.read_body(request);
    response.body = std::move(request.body);
    respond(std::move(response));
  }
  void handle_script_message(const std::string& label, const std::string& url, std::string message) override {
    if (!message.starts_with("bench:")) return bridge_->handle_script_message(label, url, std::move(message));
    ArrivalLog::instance().stamp();
    bridge_->evaluate_in(label, "window.__benchPong(" + message.substr(6) + ");");
  }
  void handle_document_committed(const std::string& label, const std::string& url) override {
    bridge_->handle_document_committed(label, url);
  }

 private:
  std::weak_ptr<Application> app_;
  std::shared_ptr<PageBridge> bridge_;
};

}  // namespace
}  // namespace quorvin

int main(int argc, char** argv) {
  using namespace quorvin;
  StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.extra_plugins = {[] { return std::make_unique<BenchPlugin>(); }};
  options.make_page_integration = [](const AppHandle& app) -> std::shared_ptr<PageIntegration> {
    PermissionData permissions = app->context().permissions;
    for (const char* command : {"plugin:bench|noop", "plugin:bench|road", "plugin:bench|finish"}) {
      permissions.grants[command] = {GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
    }
    auto authority = PermissionAuthority::create(permissions, app->context().config);
    auto dispatcher = std::make_shared<Dispatcher>(
        app, std::make_shared<const PermissionAuthority>(std::move(authority).value()), app->invoke_key());
    return std::make_shared<BenchIntegration>(app, std::make_shared<PageBridge>(app, std::move(dispatcher)));
  };
  return run_application(std::move(options));
}
