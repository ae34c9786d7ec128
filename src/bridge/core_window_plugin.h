// The shell's `window` and `webview` plugins, as far as the page behaviours
// need them: dragging and maximising the window from a drag region, printing
// and zooming the page. Each acts on the calling page's own window.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread. "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize".
std::unique_ptr<Plugin> make_core_window_plugin();

// Main thread. "plugin:webview|print", "plugin:webview|set_webview_zoom" ({ value }).
std::unique_ptr<Plugin> make_core_webview_plugin();

}  // namespace quorvin
