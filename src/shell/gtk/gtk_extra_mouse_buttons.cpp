/*
 * Turns presses and releases of the back and forward buttons into DOM mouse events that a script
 * dispatches inside the page. One handler serves both signals of a web view, and a tracker owned
 * by that view carries click counts and held buttons from one event to the next. A release also
 * waits for the script's answer, and the view moves through its history only if the page did not
 * cancel the event.
 */
#include "shell/gtk/gtk_extra_mouse_buttons.h"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

// X11 numbers the back and forward buttons 8 and 9; the DOM numbers them
// 3 and 4.
constexpr guint kFirstExtraButton = 8;
constexpr guint kLastExtraButton = 9;

// The two numberings differ in the middle: GDK's button 3 is the right one, which the DOM gives
// bit 2, and GDK's button 2 is the middle one, bit 4. Left and right held together give 1 | 2 = 3.
int dom_buttons_mask(guint state) {
  int mask = 0;
  if (state & GDK_BUTTON1_MASK) mask |= 1;
  if (state & GDK_BUTTON3_MASK) mask |= 2;
  if (state & GDK_BUTTON2_MASK) mask |= 4;
  return mask;
}

// Outlives the handler that creates it, so it holds its own reference to the web view until the
// script has answered.
struct HistoryStep {
  gobject_ptr<WebKitWebView> web_view;
  bool back;
};

// Takes ownership of the step, so it is freed on every path. A failed script or a non-boolean
// answer counts as a refusal, and no history step follows.
void finish_release(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HistoryStep> step(static_cast<HistoryStep*>(data));
  gerror_ptr error;
  gobject_ptr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, out_ptr(error)));
  const bool proceed = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
  if (proceed) {
    if (step->back) {
      webkit_web_view_go_back(step->web_view.get());
    } else {
      webkit_web_view_go_forward(step->web_view.get());
    }
  }
}

gboolean handle_button(GtkWidget* widget, GdkEventButton* event, gpointer tracker_data) {
  if (event->button < kFirstExtraButton || event->button > kLastExtraButton) return FALSE;
  // GDK reports a double press as an extra event after the second plain
  // press; the plain presses already carry everything the page gets.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  auto* tracker = static_cast<ExtraButtonTracker*>(tracker_data);
  SyntheticMouseEvent synthetic;
  const bool press = event->type == GDK_BUTTON_PRESS;
  synthetic.type = press ? "mousedown" : "mouseup";
  // X11's 8 becomes DOM button 3 (back) and 9 becomes 4 (forward).
  synthetic.button = static_cast<int>(event->button) - 5;
  if (press) {
    gint double_click_time = 400;
    gint double_click_distance = 5;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &double_click_time,
                 "gtk-double-click-distance", &double_click_distance, nullptr);
    synthetic.detail =
        tracker->press(synthetic.button, event->time, event->x, event->y, double_click_time, double_click_distance);
  } else {
    synthetic.detail = tracker->release(synthetic.button);
  }
  // The tracker must be updated first, since its mask has to show the state after this event.
  // Pressing back with the left button held gives 1 | 8 = 9; releasing back then gives 1.
  synthetic.buttons = dom_buttons_mask(event->state) | tracker->held_mask();
  synthetic.client_x = event->x;
  synthetic.client_y = event->y;
  synthetic.screen_x = event->x_root;
  synthetic.screen_y = event->y_root;
  synthetic.ctrl = event->state & GDK_CONTROL_MASK;
  synthetic.meta = event->state & (GDK_META_MASK | GDK_SUPER_MASK);
  synthetic.shift = event->state & GDK_SHIFT_MASK;
  synthetic.alt = event->state & GDK_MOD1_MASK;
  std::string script = synthetic_mouse_event_script(synthetic);
  auto* web_view = WEBKIT_WEB_VIEW(widget);
  // The answer to a press is not read, so cancelling mousedown alone does not stop the history
  // step.
  if (press) {
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  } else {
    // The history step is the web view's own, taken once the page has had
    // its chance to cancel the release.
    auto* step = new HistoryStep{retain(web_view), synthetic.button == 3};
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finish_release, step);
  }
  // Handled here alone: the web view must not step through history as well.
  return TRUE;
}

}  // namespace

int ExtraButtonTracker::press(int dom_button, std::uint32_t time, double x, double y, int double_click_time,
                              int double_click_distance) {
  // Unsigned arithmetic keeps the interval right across the timestamp's
  // wrap-around.
  const bool again = dom_button == last_button_ && count_ > 0 &&
                     static_cast<std::uint32_t>(time - last_time_) <= static_cast<std::uint32_t>(double_click_time) &&
                     std::abs(x - last_x_) <= double_click_distance && std::abs(y - last_y_) <= double_click_distance;
  // Each press is compared with the one just before it, not with the first of the series, so three
  // quick presses in one spot count 1, 2, 3.
  count_ = again ? count_ + 1 : 1;
  last_button_ = dom_button;
  last_time_ = time;
  last_x_ = x;
  last_y_ = y;
  held_ |= 1 << dom_button;
  return count_;
}

int ExtraButtonTracker::release(int dom_button) {
  held_ &= ~(1 << dom_button);
  // If the other button was pressed in between, the count belongs to that one, and this release
  // reports 1. The count is kept so that a following press can still extend it.
  return dom_button == last_button_ && count_ > 0 ? count_ : 1;
}

std::string synthetic_mouse_event_script(const SyntheticMouseEvent& event) {
  nlohmann::json init = {{"view", nullptr},           {"button", event.button},    {"buttons", event.buttons},
                         {"clientX", event.client_x}, {"clientY", event.client_y}, {"screenX", event.screen_x},
                         {"screenY", event.screen_y}, {"detail", event.detail},    {"ctrlKey", event.ctrl},
                         {"metaKey", event.meta},     {"shiftKey", event.shift},   {"altKey", event.alt},
                         {"bubbles", true},           {"cancelable", true},        {"composed", true}};
  // The window's screen position is where the pointer's screen position
  // starts; the view is filled in page-side.
  std::string script = "(function () { const init = " + init.dump() +
                       "; init.view = window;"
                       " const target = document.elementFromPoint(init.clientX, init.clientY)"
                       " || document.body || document.documentElement;"
                       " if (!target) return false;"
                       " const proceed = target.dispatchEvent(new MouseEvent(" +
                       nlohmann::json(event.type).dump() + ", init));";
  // dispatchEvent returns false once a listener has called preventDefault, and that value decides
  // the history step.
  script += " return proceed; })();";
  return script;
}

void connect_extra_mouse_buttons(WebKitWebView* web_view) {
  auto* tracker = new ExtraButtonTracker();
  // The view frees the tracker, so the handlers need no cleanup. Connect a view only once: setting
  // the key again would free the tracker that the earlier handlers still point to.
  g_object_set_data_full(G_OBJECT(web_view), "quorvin-extra-buttons", tracker,
                         [](gpointer data) { delete static_cast<ExtraButtonTracker*>(data); });
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(handle_button), tracker);
  g_signal_connect(web_view, "button-release-event", G_CALLBACK(handle_button), tracker);
}

}  // namespace quorvin
