// The mouse's extra buttons (back and forward): WebKitGTK does not show
// them to pages, so presses and releases become synthetic DOM mouse events,
// and a release the page does not cancel steps through the page's history.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quorvin {

// Main thread. Handles the extra buttons on `web_view` from now on.
void connect_extra_mouse_buttons(WebKitWebView* web_view);

// Any thread. The page script for one press ("mousedown") or release
// ("mouseup") of DOM button `button` (3 = back, 4 = forward); it evaluates
// to whether the page let the event's default action happen.
struct SyntheticMouseEvent {
  std::string type;
  int button = 0;
  int buttons = 0;  // DOM pressed-buttons mask after the event
  double client_x = 0;
  double client_y = 0;
  double screen_x = 0;
  double screen_y = 0;
  int detail = 1;
  bool ctrl = false;
  bool meta = false;
  bool shift = false;
  bool alt = false;
};
std::string synthetic_mouse_event_script(const SyntheticMouseEvent& event);

}  // namespace quorvin
