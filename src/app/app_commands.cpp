#include "app/app_commands.h"

#include "app/main_window.h"
#include "bridge/command_args.h"
#include "shell/application.h"

namespace quorvin {
namespace {

// Turns the application's badge on ("●") or off. The badge belongs to the
// application; the main window only carries the request.
void set_unread_badge(const Invocation& call) {
  auto has_unread = arg<bool>(call, "hasUnread");
  if (!has_unread) return call.reject(has_unread.error());
  auto window = call.app->find_window(kMainWindowLabel);
  if (!window) return call.resolve(nullptr);
  auto delivered = window->set_badge_label(*has_unread ? std::optional<std::string>(kUnreadBadgeText) : std::nullopt);
  if (!delivered) return call.reject(delivered.error());
  call.resolve(nullptr);
}

}  // namespace

CommandTable app_command_table() { return {{"set_unread_badge", set_unread_badge}}; }

}  // namespace quorvin
