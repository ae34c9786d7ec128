// A registered window, as the rest of the program holds it. Every method may
// be called from any thread: off the main thread the work is posted to the
// event loop and carried out there in posting order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/backend.h"
#include "shell/main_thread.h"

namespace quorvin {

class Application;

class Window : public std::enable_shared_from_this<Window> {
 public:
  Window(std::weak_ptr<Application> app, std::string label, std::unique_ptr<NativeWindow> native);

  // Any thread.
  const std::string& label() const { return label_; }

  // Any thread. Starts loading `url` in place of the current page. Fails only
  // when the request cannot be delivered (the application is gone).
  Result<void> navigate(std::string url);

  // Any thread. Runs `script` in the current page; dropped if the window is gone.
  void evaluate_script(std::string script);

  // Any thread. Makes `call` in the current page (backend.h); dropped if the
  // window is gone.
  void call_in_page(PageCall call);

  // Any thread. Sets or clears the application's badge through this window.
  // Fails only when the request cannot be delivered.
  Result<void> set_badge_label(std::optional<std::string> text);

  // Any thread. Closes the window as the user would.
  void close();

  // Any thread. Runs `work` on the main thread with the native window, if it
  // still exists then. Fails only when the request cannot be delivered.
  Result<void> with_native(std::function<void(NativeWindow&)> work) { return on_main(std::move(work)); }

  // Main thread only. The native side, or null once the window is destroyed.
  NativeWindow* native() const {
    assert_main_thread();
    return native_.get();
  }

  // Main thread only. Called when the native window has been destroyed.
  void detach_native() {
    assert_main_thread();
    native_.reset();
  }

 private:
  // Runs `work` with the native window on the main thread, if it still exists.
  Result<void> on_main(std::function<void(NativeWindow&)> work);

  std::weak_ptr<Application> app_;
  std::string label_;
  std::unique_ptr<NativeWindow> native_;
};

}  // namespace quorvin
