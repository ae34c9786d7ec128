// The application's own page commands (bare command names).
#pragma once

#include "shell/invocation.h"

namespace quorvin {

// The unread badge text: U+25CF BLACK CIRCLE.
inline constexpr const char* kUnreadBadgeText = "\xE2\x97\x8F";

// Any thread. The application command handler: `set_unread_badge` only.
CommandTable app_command_table();

}  // namespace quorvin
