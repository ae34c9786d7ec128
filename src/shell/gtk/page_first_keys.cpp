#include "shell/gtk/page_first_keys.h"

namespace quorvin {
namespace {

// GTK's own order for a window is accelerators, then the focused widget,
// then the window's bindings. A WebKit web view always claims a press on
// the first pass (the page answers later, from another process) and, when
// the page neither cancels nor uses it, sends a copy through the main loop
// with a note to let it pass: so the accelerator must come after the focused
// widget, and the copy must reach the web view exactly once to clear that
// note, or the web view would let the next key pass the page unseen.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (!gtk_window_get_focus(window)) return FALSE;  // nothing to ask first: GTK's order
  gboolean handled = gtk_window_propagate_key_event(window, event);
  if (!handled) handled = gtk_window_activate_key(window, event);
  if (!handled) handled = gtk_bindings_activate_event(G_OBJECT(window), event);
  // Returning FALSE would let GTK's handler offer the press to the focused
  // widget again, which the web view would take as a new key for the page.
  return TRUE;
}

}  // namespace

void give_keys_to_focus_first(GtkWindow* window) {
  // A menu bar watches its window's key presses for the key that opens it;
  // connected anew after each bar, this handler comes after that watch.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_key_press), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace quorvin
