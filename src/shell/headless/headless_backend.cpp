/*
 * Keeps one record per window label in a map and runs posted tasks one at a time, in the order
 * they were queued. A window object holds only its backend and its label: its methods look the
 * record up under the backend's mutex and read or change it there, so the record outlives the
 * window. Events reach the application as posted tasks, on the thread that called run and with the
 * mutex free. create_window has to come first for a label, since window methods and
 * set_window_state throw when the label has no record.
 */
#include "shell/headless/headless_backend.h"

#include "shell/main_thread.h"

namespace quorvin {

namespace {

// Null means the state has no field for this flag; apply_to_state then leaves the state as it was.
bool* flag_field(WindowFlag flag, WindowState& state) {
  switch (flag) {
    case WindowFlag::Maximized:
      return &state.maximized;
    case WindowFlag::Minimized:
      return &state.minimized;
    case WindowFlag::Visible:
      return &state.visible;
    case WindowFlag::Focused:
      return &state.focused;
    case WindowFlag::Fullscreen:
      return &state.fullscreen;
    case WindowFlag::Decorated:
      return &state.decorated;
    case WindowFlag::AlwaysOnTop:
      return &state.always_on_top;
    case WindowFlag::Resizable:
      return &state.resizable;
    case WindowFlag::Enabled:
      return &state.enabled;
    case WindowFlag::Closable:
      return &state.closable;
    case WindowFlag::Minimizable:
      return &state.minimizable;
    case WindowFlag::Maximizable:
      return &state.maximizable;
    default:
      return nullptr;
  }
}

// What a window manager would make of a change, as far as tests look.
void apply_to_state(const WindowChange& change, WindowState& state) {
  if (const auto* title = std::get_if<window_change::Title>(&change)) state.title = title->value;
  if (const auto* size = std::get_if<window_change::InnerSize>(&change)) {
    // Keeps the frame's thickness: with outer 820x640 around inner 800x600, a new inner size of
    // 1000x700 gives outer 1020x740. This has to come before inner_size is overwritten, because it
    // needs the old value.
    state.outer_size = {state.outer_size.width - state.inner_size.width + size->value.width,
                        state.outer_size.height - state.inner_size.height + size->value.height};
    state.inner_size = size->value;
  }
  if (const auto* position = std::get_if<window_change::Position>(&change)) {
    // The content moves along with the frame: outer (100, 100) and inner (110, 130), moved to
    // (300, 200), give inner (310, 230). The old outer position is needed here, so it is replaced
    // afterwards.
    state.inner_position = {state.inner_position.x - state.outer_position.x + position->value.x,
                            state.inner_position.y - state.outer_position.y + position->value.y};
    state.outer_position = position->value;
  }
  if (const auto* flag = std::get_if<window_change::Flag>(&change)) {
    if (bool* field = flag_field(flag->flag, state)) *field = flag->value;
  }
  // A theme change that leaves the choice unset counts as light.
  if (const auto* theme = std::get_if<window_change::Theme>(&change)) state.dark_theme = theme->dark.value_or(false);
}

}  // namespace

class HeadlessWindow : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}

  void navigate(const std::string& url) override {
    update([&](HeadlessWindowRecord& record) { record.navigations.push_back(url); });
  }
  void evaluate_script(const std::string& script) override {
    update([&](HeadlessWindowRecord& record) { record.scripts.push_back(script); });
  }
  void call_in_page(const PageCall& call) override {
    update([&](HeadlessWindowRecord& record) {
      // Kept in both forms, so a test can compare script text or look at the call itself. Path
      // {"a", "f"} with argument 1 is stored as window["a"]["f"](1);.
      record.scripts.push_back(page_call_script(call));
      record.calls.push_back(call);
    });
  }
  void set_badge_label(const std::optional<std::string>& text) override {
    update([&](HeadlessWindowRecord& record) { record.badge = text; });
  }
  void close() override {
    update([](HeadlessWindowRecord& record) { record.closed = true; });
    // Posted rather than called, so the application hears of the closing from the loop and not in
    // the middle of its own close call. The label is copied because this window object may be gone
    // by then. update has already released the mutex, which post takes again.
    backend_.post([backend = &backend_, label = label_] { backend->window_closed(label); });
  }
  std::string current_url() const override {
    std::lock_guard lock(backend_.mutex_);
    const auto& record = backend_.records_.at(label_);
    // Until the first navigate call, the window is at the URL it was created with.
    return record.navigations.empty() ? record.config.url : record.navigations.back();
  }
  WindowState state() const override {
    std::lock_guard lock(backend_.mutex_);
    return backend_.records_.at(label_).state;
  }
  bool apply(const WindowChange& change) override {
    // A refused change is not recorded either.
    if (backend_.options_.refuse_window_changes) return false;
    update([&](HeadlessWindowRecord& record) {
      record.changes.push_back(change);
      apply_to_state(change, record.state);
    });
    return true;
  }
  bool clear_browsing_data(std::function<void(Result<void>)> done) override {
    update([](HeadlessWindowRecord& record) { ++record.browsing_data_clears; });
    // Called before this method returns, but after update has released the mutex, so the callback
    // may use the backend.
    done(success());
    return true;
  }
  void toggle_maximize() override {
    update([](HeadlessWindowRecord& record) { record.state.maximized = !record.state.maximized; });
  }

 private:
  // Runs `change` with the mutex held. The mutex is not recursive, so `change` must not call
  // backend or window methods that lock it.
  template <class F>
  void update(F change) {
    std::lock_guard lock(backend_.mutex_);
    change(backend_.records_.at(label_));
  }

  // Not owned: the backend has to outlive its windows.
  HeadlessBackend& backend_;
  std::string label_;
};

int HeadlessBackend::run(BackendEvents events) {
  events_ = std::move(events);
  // Goes to the back of the queue, so tasks posted before run was called come ahead of it; events_
  // is already set for them.
  post([this] { events_.ready(); });
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The condition is checked before sleeping, so a post or quit that came earlier is not
      // missed.
      wake_.wait(lock, [this] { return !tasks_.empty() || exit_code_; });
      // The exit code counts only once the queue is empty: tasks queued before quit, and those
      // they post in turn, still run.
      if (tasks_.empty()) return *exit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run outside the lock, since tasks themselves post, quit and use windows.
    task();
  }
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HeadlessBackend::quit(int exit_code) {
  assert_main_thread();
  {
    std::lock_guard lock(mutex_);
    // A later quit replaces the code as long as the loop is still working through its tasks.
    exit_code_ = exit_code;
  }
  wake_.notify_one();
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowConfig& config) {
  assert_main_thread();
  if (options_.fail_window_creation) return fail("the window system refused to create a window");
  {
    std::lock_guard lock(mutex_);
    HeadlessWindowRecord record;
    record.config = config;
    record.state.title = config.title;
    // A new window has no frame: both sizes are equal until set_window_state makes them differ.
    record.state.inner_size = record.state.outer_size = {config.width, config.height};
    record.state.resizable = config.resizable;
    // Using a label again replaces the earlier window's record, with its history. The record must
    // exist before the window is handed out.
    records_[config.label] = std::move(record);
  }
  return std::unique_ptr<NativeWindow>(std::make_unique<HeadlessWindow>(*this, config.label));
}

void HeadlessBackend::simulate_open(std::vector<std::string> urls) {
  post([this, urls = std::move(urls)]() mutable { events_.opened(std::move(urls)); });
}

void HeadlessBackend::simulate_reopen() {
  post([this] { events_.reopen(); });
}

std::optional<HeadlessWindowRecord> HeadlessBackend::window_record(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto found = records_.find(label);
  if (found == records_.end()) return std::nullopt;
  return found->second;
}

void HeadlessBackend::set_window_state(const std::string& label, WindowState state) {
  std::lock_guard lock(mutex_);
  // Replaces the whole state, so a test that wants to change one field starts from the copy
  // window_record gives it.
  records_.at(label).state = std::move(state);
}

void HeadlessBackend::window_closed(const std::string& label) { events_.window_destroyed(label); }

}  // namespace quorvin
