// The shell's `window` and `webview` plugins. Every command acts on the
// calling page's own window and web view; geometry is in physical pixels.
// Commands the platform cannot carry out answer
// "`{command}` is not supported on this platform".
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread. "plugin:window|...": the state queries, the setters and the
// window actions (see docs/bridge.md for each command's shapes).
std::unique_ptr<Plugin> make_core_window_plugin();

// Main thread. "plugin:webview|...": the web views, their place in the
// window, the inspector, focus, visibility, background, browsing data,
// print and zoom.
std::unique_ptr<Plugin> make_core_webview_plugin();

}  // namespace quorvin
