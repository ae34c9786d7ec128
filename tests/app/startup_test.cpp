#include "app/startup.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <mutex>

#include "app/main_window.h"
#include "shell/application.h"
#include "shell/headless/headless_backend.h"

namespace quorvin {
namespace {

// Records initialisation and every lifecycle event it sees, and drives the
// headless application through a short life once it is ready.
class RecordingPlugin : public Plugin {
 public:
  // The backend is taken as a reference to a pointer, so the plugin sees whatever make_backend has
  // stored by the time an event arrives. The log, the pointer and the record belong to the caller
  // and must outlive the plugin.
  RecordingPlugin(std::string name, std::vector<std::string>& log, HeadlessBackend*& backend,
                  std::optional<HeadlessWindowRecord>& final_record)
      : name_(std::move(name)), log_(log), backend_(backend), final_record_(final_record) {}

  std::string name() const override { return name_; }

  Result<void> initialize(const AppHandle&, const nlohmann::json& section) override {
    // These plugins have no configuration section, which shows up as `null` in the expected log.
    log_.push_back(name_ + ":init:" + section.dump());
    return success();
  }

  void on_event(const AppHandle& app, const RunEvent& event) override {
    std::string entry = name_ + ":" + to_string(event.kind);
    for (const auto& url : event.urls) entry += " " + url;
    // Tells whether the window is already out of the application's list when Exit arrives; the
    // test expects `main-gone`.
    if (event.kind == RunEventKind::Exit) entry += app->find_window("main") ? " main-present" : " main-gone";
    log_.push_back(entry);
    // The last plugin drives the scenario.
    if (name_ != "second") return;
    if (event.kind == RunEventKind::Ready) {
      log_.push_back(app->find_window("main") ? "main exists at ready" : "no main at ready");
      backend_->simulate_open({"quorvin://auth/callback?a=1"});
      backend_->simulate_reopen();
    } else if (event.kind == RunEventKind::Reopen) {
      // Closing the window is what brings on the exit-requested and exit entries; without it the
      // run would not come to its end.
      app->find_window("main")->close();
    } else if (event.kind == RunEventKind::Exit) {
      // The backend goes away with the application, so keep what it saw.
      final_record_ = backend_->window_record("main");
    }
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  HeadlessBackend*& backend_;
  std::optional<HeadlessWindowRecord>& final_record_;
};

// The plugins and the backend factory refer to the members of this object, so it has to stay alive
// and in place until run_application() returns.
struct HeadlessRun {
  std::vector<std::string> log;
  HeadlessBackend* backend = nullptr;
  std::optional<HeadlessWindowRecord> final_record;

  StartupOptions options() {
    StartupOptions options;
    options.start_update_check = nullptr;
    // Neither argument may have an effect: the expected log has no opened entry for this URL, and
    // the window record no navigation to it.
    options.launch_arguments = {"--ignored", "quorvin://ignored"};
    options.make_backend = [this](const CompiledContext&, const std::vector<std::string>&) {
      auto made = std::make_unique<HeadlessBackend>();
      // The application takes ownership, so this pointer is good only while the application lives.
      // Tests read final_record afterwards instead.
      backend = made.get();
      return made;
    };
    options.extra_plugins = {
        [this] { return std::make_unique<RecordingPlugin>("first", log, backend, final_record); },
        [this] { return std::make_unique<RecordingPlugin>("second", log, backend, final_record); }};
    return options;
  }
};

// Compares the log as one list, so it fixes the order of the events as well as the order of the
// plugins within each: `first` comes before `second` every time.
TEST(Startup, RunsPluginsInOrderAndExitsWithZeroWhenTheWindowCloses) {
  HeadlessRun run;
  int status = run_application(run.options());
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = {
      "first:init:null",
      "second:init:null",
      "first:ready",
      "second:ready",
      "main exists at ready",
      "first:opened quorvin://auth/callback?a=1",
      "second:opened quorvin://auth/callback?a=1",
      "first:reopen",
      "second:reopen",
      "first:exit-requested",
      "second:exit-requested",
      "first:exit main-gone",
      "second:exit main-gone",
  };
  EXPECT_EQ(run.log, expected);

  const auto& record = run.final_record;
  // Has to be an ASSERT, which ends the test here; the lines below would otherwise read an empty
  // optional.
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->config.title, "Quorvin");
  EXPECT_EQ(record->config.url, make_compiled_context()->config.service_url + "/");
  EXPECT_EQ(record->config.width, 1280);
  EXPECT_EQ(record->config.height, 800);
  EXPECT_EQ(record->config.min_width, 880);
  EXPECT_EQ(record->config.min_height, 600);
  EXPECT_TRUE(record->config.resizable);
  // The launch URL became the one navigation (the router's); the reopen
  // neither navigated nor recreated the window.
  EXPECT_EQ(record->navigations,
            std::vector<std::string>{make_compiled_context()->config.service_url + "/auth/callback?a=1"});
}

// Compares the complete list of names, so adding, dropping or moving a plugin fails here. The
// extra plugin `grab` comes after the built-in ones.
TEST(Startup, RegistersTheFourPluginsInOrder) {
  HeadlessRun run;
  AppHandle seen;
  auto options = run.options();
  options.extra_plugins.clear();
  struct Grab : Plugin {
    AppHandle& seen;
    explicit Grab(AppHandle& s) : seen(s) {}
    std::string name() const override { return "grab"; }
    void on_event(const AppHandle& app, const RunEvent& event) override {
      if (event.kind != RunEventKind::Ready) return;
      // This shared handle keeps the application alive after run_application() has returned, so
      // its plugins and invoke key can still be read below.
      seen = app;
      app->find_window("main")->close();
    }
  };
  options.extra_plugins = {[&] { return std::make_unique<Grab>(seen); }};
  EXPECT_EQ(run_application(std::move(options)), 0);
  ASSERT_TRUE(seen);
  std::vector<std::string> names;
  for (const auto& plugin : seen->plugins()) names.push_back(plugin->name());
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "updater", "notification", "deep-link", "window", "webview",
                                             "app", "path", "event", "__quorvin_channel__", "image", "resources",
                                             "menu", "tray", "grab"}));
  EXPECT_EQ(seen->invoke_key().size(), 20u);
}

// A driven run must not update itself: an installed update would restart
// the program under the driver. An ordinary run checks, once.
TEST(Startup, ADrivenRunChecksForNoUpdate) {
  for (const bool driven : {false, true}) {
    HeadlessRun run;
    int checks = 0;
    auto options = run.options();
    options.start_update_check = [&checks](const AppHandle&) { ++checks; };
    if (driven) options.automation_profile_dir = "/nonexistent/scratch";
    EXPECT_EQ(run_application(std::move(options)), 0);
    EXPECT_EQ(checks, driven ? 0 : 1) << (driven ? "driven" : "ordinary");
  }
}

// Start-up with one part of the compiled-in context replaced.
StartupOptions with_context(std::function<void(CompiledContext&)> change,
                            HeadlessBackend::Options backend_options = {}) {
  StartupOptions options;
  options.start_update_check = nullptr;
  // Each start-up makes a fresh context and changes that, so one case's edit does not reach the
  // next.
  options.make_context = [change] {
    auto context = make_compiled_context();
    change(*context);
    return context;
  };
  options.make_backend = [backend_options](const CompiledContext&, const std::vector<std::string>&) {
    return std::make_unique<HeadlessBackend>(backend_options);
  };
  return options;
}

TEST(StartupDeathTest, FatalConditionsPrintTheirMessageAndAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");

  StartupOptions no_entropy;
  no_entropy.entropy = [](std::span<std::uint8_t>) -> Result<void> {
    return fail("Function not implemented (os error 38)");
  };
  EXPECT_DEATH(run_application(no_entropy),
               "^called `Result::unwrap\\(\\)` on an `Err` value: Function not implemented \\(os error 38\\)\n$");

  EXPECT_DEATH(
      run_application(with_context([](CompiledContext& c) { c.config.plugin_sections["updater"].erase("pubkey"); })),
      "^error while running application: failed to initialize plugin `updater`: plugins.updater: missing "
      "field `pubkey`\n$");

  EXPECT_DEATH(run_application(with_context([](CompiledContext& c) {
                 c.config.plugin_sections["updater"]["endpoints"] = {"http://updates.example/latest.json"};
               })),
               "^error while running application: failed to initialize plugin `updater`: plugins.updater: The "
               "configured updater endpoint must use a secure protocol like `https`.\n$");

  EXPECT_DEATH(run_application(with_context([](CompiledContext& c) { c.config.plugin_sections["deep-link"] = 7; })),
               "^error while running application: failed to initialize plugin `deep-link`: plugins.deep-link: ");

  EXPECT_DEATH(run_application(with_context([](CompiledContext& c) { c.config.service_url = "https://exa mple.com"; })),
               "^有効な起動 URL: .+\n$");

  EXPECT_DEATH(run_application(with_context([](CompiledContext&) {}, {.fail_window_creation = true})),
               "^Failed to setup app: error encountered during setup hook: the window system refused to create a "
               "window\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(StartupDeathTest, AContextThreadThatCannotStartIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto starve_address_space = [] {
    // Leave too little address space for an 8 MiB stack.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (status && std::fscanf(status, "%lu", &pages) == 1) {
      limit.rlim_cur = pages * 4096 + 4UL * 1024 * 1024;
      setrlimit(RLIMIT_AS, &limit);
    }
    if (status) std::fclose(status);
    (void)build_context_on_large_stack(make_compiled_context);
  };
  EXPECT_DEATH(starve_address_space(), "^unable to create thread with 8MiB stack\n$");
}
#endif

}  // namespace
}  // namespace quorvin
