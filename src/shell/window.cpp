/*
 * Carries calls on a window over to the main thread: the public methods pack their arguments into
 * a closure, and on_main posts it and looks up the native window only when it runs.
 */
#include "shell/window.h"

#include "shell/application.h"
#include "shell/main_thread.h"

namespace quorvin {

Window::Window(std::weak_ptr<Application> app, std::string label, std::unique_ptr<NativeWindow> native)
    : app_(std::move(app)), label_(std::move(label)), native_(std::move(native)) {}

// Success means the work was handed over, not that it ran. The Window must be owned by a
// shared_ptr, or shared_from_this() throws.
Result<void> Window::on_main(std::function<void(NativeWindow&)> work) {
  auto app = app_.lock();
  if (!app) return fail("the application is no longer running");
  // Holding self keeps this Window alive while the work waits; the native side may still go first,
  // hence the null test.
  app->run_on_main_thread([self = shared_from_this(), work = std::move(work)] {
    if (NativeWindow* native = self->native()) work(*native);
  });
  return success();
}

Result<void> Window::navigate(std::string url) {
  return on_main([url = std::move(url)](NativeWindow& native) { native.navigate(url); });
}

void Window::evaluate_script(std::string script) {
  (void)on_main([script = std::move(script)](NativeWindow& native) { native.evaluate_script(script); });
}

void Window::call_in_page(PageCall call) {
  (void)on_main([call = std::move(call)](NativeWindow& native) { native.call_in_page(call); });
}

Result<void> Window::set_badge_label(std::optional<std::string> text) {
  return on_main([text = std::move(text)](NativeWindow& native) { native.set_badge_label(text); });
}

void Window::close() {
  (void)on_main([](NativeWindow& native) { native.close(); });
}

}  // namespace quorvin
