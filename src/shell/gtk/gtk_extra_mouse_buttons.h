// The mouse's extra buttons (back and forward): WebKitGTK does not show
// them to pages, so presses and releases become synthetic DOM mouse events,
// and a release the page does not cancel steps through the page's history.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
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

// What the page's events carry beyond one GDK event: GDK's state masks know
// no bits for the extra buttons, and a double press reaches us as two plain
// presses (the page must see the second with click count 2). One per web
// view; main thread.
class ExtraButtonTracker {
 public:
  // `double_click_time` (ms) and `double_click_distance` (pixels) are the
  // desktop's settings. Returns the click count of this press.
  int press(int dom_button, std::uint32_t time, double x, double y, int double_click_time, int double_click_distance);
  // The click count of the press this release ends.
  int release(int dom_button);
  // The DOM pressed-buttons bits of the extra buttons held now: 8 for back
  // (DOM button 3), 16 for forward (DOM button 4).
  int held_mask() const { return held_; }

 private:
  int held_ = 0;
  int last_button_ = -1;
  std::uint32_t last_time_ = 0;
  double last_x_ = 0;
  double last_y_ = 0;
  int count_ = 0;
};

}  // namespace quorvin
