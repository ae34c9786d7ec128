#include "shell/headless/headless_backend.h"

namespace quorvin {

class HeadlessWindow : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}

  void navigate(const std::string& url) override {
    update([&](HeadlessWindowRecord& record) { record.navigations.push_back(url); });
  }
  void evaluate_script(const std::string& script) override {
    update([&](HeadlessWindowRecord& record) { record.scripts.push_back(script); });
  }
  void set_badge_label(const std::optional<std::string>& text) override {
    update([&](HeadlessWindowRecord& record) { record.badge = text; });
  }
  void close() override {
    update([](HeadlessWindowRecord& record) { record.closed = true; });
    backend_.post([backend = &backend_, label = label_] { backend->window_closed(label); });
  }
  std::string current_url() const override {
    std::lock_guard lock(backend_.mutex_);
    const auto& record = backend_.records_.at(label_);
    return record.navigations.empty() ? record.config.url : record.navigations.back();
  }

 private:
  template <class F>
  void update(F change) {
    std::lock_guard lock(backend_.mutex_);
    change(backend_.records_.at(label_));
  }

  HeadlessBackend& backend_;
  std::string label_;
};

int HeadlessBackend::run(BackendEvents events) {
  events_ = std::move(events);
  post([this] { events_.ready(); });
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty() || exit_code_; });
      if (tasks_.empty()) return *exit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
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
  {
    std::lock_guard lock(mutex_);
    exit_code_ = exit_code;
  }
  wake_.notify_one();
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowConfig& config) {
  if (options_.fail_window_creation) return fail("the window system refused to create a window");
  {
    std::lock_guard lock(mutex_);
    records_[config.label] = HeadlessWindowRecord{config, {}, {}, {}, false};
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

void HeadlessBackend::window_closed(const std::string& label) { events_.window_destroyed(label); }

}  // namespace quorvin
