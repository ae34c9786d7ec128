// The label of the application's one window. The launch-URL router and the
// application's own commands find the window by it.
#pragma once

namespace quorvin {

inline constexpr const char* kMainWindowLabel = "main";

}  // namespace quorvin
