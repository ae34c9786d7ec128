// A backend without a display, for tests of the application's logic: an
// event loop made of a task queue, and windows that only record what was
// asked of them.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/page_call.h"

namespace quorvin {

// What a headless window was asked to do, for tests to inspect.
struct HeadlessWindowRecord {
  WindowConfig config;
  std::vector<std::string> navigations;
  // Every script run in the page, calls in their script form among them.
  std::vector<std::string> scripts;
  // The calls made in the page, as calls.
  std::vector<PageCall> calls;
  std::optional<std::string> badge;
  bool closed = false;
  // What the window reports; tests set it, and changes update the obvious
  // parts of it (title, sizes, position, flags, theme).
  WindowState state;
  std::vector<WindowChange> changes;
  int browsing_data_clears = 0;
};

class HeadlessBackend : public Backend {
 public:
  // Any thread. Shared with the test, which keeps a pointer to it.
  struct Options {
    bool fail_window_creation = false;
    // Windows answer every change as one this platform cannot make.
    bool refuse_window_changes = false;
  };
  HeadlessBackend() = default;
  explicit HeadlessBackend(Options options) : options_(options) {}

  int run(BackendEvents events) override;
  void post(std::function<void()> task) override;
  void quit(int exit_code) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) override;

  // Any thread. Simulates the system handing over launch URLs, a second
  // launch without URLs, or the user closing a window.
  void simulate_open(std::vector<std::string> urls);
  void simulate_reopen();

  // Any thread. A copy of a window's record.
  std::optional<HeadlessWindowRecord> window_record(const std::string& label) const;

  // Any thread. Replaces what a window reports about itself.
  void set_window_state(const std::string& label, WindowState state);

 private:
  friend class HeadlessWindow;
  void window_closed(const std::string& label);

  Options options_;
  BackendEvents events_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::string, HeadlessWindowRecord> records_;
  std::optional<int> exit_code_;
};

}  // namespace quorvin
