// Which event names pages may use: letters and digits of any script, "-",
// "/", ":" and "_". Names are written into page scripts, so the rule keeps
// them plain; the scripts escape them anyway, because native emitters are
// not checked.
#pragma once

#include <string_view>

namespace quorvin {

inline constexpr const char* kEventNameRuleText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Any thread. True when every code point is alphanumeric in the Unicode
// sense or one of "-", "/", ":", "_"; the empty name passes. Text that is not
// well-formed UTF-8 fails.
bool is_valid_event_name(std::string_view name);

}  // namespace quorvin
