// The shell's window events, taken from GTK signals: resize, move, focus,
// blur, close-requested, destroyed, scale-change, theme-changed, and drags
// from outside the page over the web view (the shell takes such drags; the
// page does not see them). Sizes and positions are in physical pixels; a
// size is the web view's, the window's inner size.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvin {

// Receives one window event: window label, name suffix, payload. Main thread.
using WindowEventReport =
    std::function<void(const std::string& label, const std::string& name, const nlohmann::json& payload)>;

// Main thread. Connects the signals of `window` and its `web_view`, whose
// events go to `report` under `label`; what is connected lives as long as
// the window.
void connect_window_events(GtkWindow* window, WebKitWebView* web_view, const std::string& label,
                           WindowEventReport report);

// Main thread. Tells every window whose look changed (appearance.h) that it
// did, as theme-changed.
void refresh_window_themes();

}  // namespace quorvin
