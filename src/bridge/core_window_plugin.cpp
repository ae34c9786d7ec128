/*
 * Builds two command plugins whose commands act on the native window behind the calling page. Each
 * command wraps one native operation in a lambda and passes it to a shared helper, which finds the
 * window, hands the work over and answers the call. The plugins themselves are plain
 * name-and-table objects.
 */
#include "bridge/core_window_plugin.h"

#include "bridge/command_args.h"
#include "shell/application.h"

namespace quorvin {
namespace {

// Runs `work` on the calling page's window and answers null; a window that
// has gone answers with why.
void on_calling_window(const Invocation& call, std::function<void(NativeWindow&)> work) {
  // The label comes from the call, not from an argument, so a page cannot name another window
  // here.
  auto window = call.app->find_window(call.window_label);
  if (!window) return call.reject("window not found");
  auto delivered = window->with_native(std::move(work));
  if (!delivered) return call.reject(delivered.error());
  call.resolve(nullptr);
}

class TablePlugin : public Plugin {
 public:
  TablePlugin(std::string name, CommandTable commands) : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string name() const override { return name_; }
  const CommandTable& commands() const override { return commands_; }

 private:
  std::string name_;
  CommandTable commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_core_window_plugin() {
  CommandTable commands;
  commands.emplace("start_dragging", [](const Invocation& call) {
    on_calling_window(call, [](NativeWindow& native) { native.start_dragging(); });
  });
  commands.emplace("internal_toggle_maximize", [](const Invocation& call) {
    on_calling_window(call, [](NativeWindow& native) { native.toggle_maximize(); });
  });
  return std::make_unique<TablePlugin>("window", std::move(commands));
}

std::unique_ptr<Plugin> make_core_webview_plugin() {
  CommandTable commands;
  commands.emplace("print", [](const Invocation& call) {
    on_calling_window(call, [](NativeWindow& native) { native.print(); });
  });
  commands.emplace("set_webview_zoom", [](const Invocation& call) {
    // Read before the window is looked up, so a missing or non-numeric `value` is refused without
    // touching the window; 1 and 1.5 both pass as numbers.
    auto value = arg<double>(call, "value");
    if (!value) return call.reject(value.error());
    on_calling_window(call, [level = *value](NativeWindow& native) { native.set_zoom(level); });
  });
  return std::make_unique<TablePlugin>("webview", std::move(commands));
}

}  // namespace quorvin
