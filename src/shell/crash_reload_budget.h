// How often a window reloads its page after its web process died. A page
// that brings its web process down as soon as it loads would otherwise be
// reloaded for ever, with a core busy and standard error filling up.
#pragma once

#include <cstdint>
#include <deque>

namespace quorvin {

class CrashReloadBudget {
 public:
  static constexpr int kMaxReloads = 3;
  // Crashes further apart than this are not "in a row".
  static constexpr std::int64_t kWindowMicroseconds = std::int64_t{60} * 1000 * 1000;

  // Main thread. Whether a crash at `now` (monotonic microseconds) may
  // reload the page: yes unless kMaxReloads reloads happened within the
  // window before it. A refusal is not counted, so the page is reloaded
  // again once the earlier crashes have aged out of the window.
  bool allow(std::int64_t now) {
    while (!reloads_.empty() && now - reloads_.front() >= kWindowMicroseconds) reloads_.pop_front();
    if (static_cast<int>(reloads_.size()) >= kMaxReloads) return false;
    reloads_.push_back(now);
    return true;
  }

 private:
  std::deque<std::int64_t> reloads_;
};

}  // namespace quorvin
