// The one place where the updater parses URL texts, so that the whole
// updater agrees on what a valid absolute URL is and on its serialisation.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// Any thread. Parses `text` as an absolute URL and returns its serialised
// form; the error is the URL parser's own message.
Result<std::string> parse_absolute_url(std::string_view text);

}  // namespace quorvin
