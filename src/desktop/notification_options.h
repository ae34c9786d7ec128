// The `options` argument of the notification plugin's `notify`, decoded.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvin {

struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> sound;
  std::optional<std::string> icon;
};

// Any thread. Reads the recognised fields of `value` and ignores unknown
// ones. A recognised field of the wrong JSON type fails with the decoder's
// reason ("invalid type: ..., expected ..."), which the caller wraps in the
// "invalid args" text.
Result<NotificationOptions> decode_notification_options(const nlohmann::json& value);

}  // namespace quorvin
