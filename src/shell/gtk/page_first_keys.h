// Key presses reach the page before the window's menu accelerators, as in a
// browser: a page's keydown handlers see every shortcut and may cancel it;
// only a key the page leaves alone runs the menu item that shows it.
#pragma once

#include <gtk/gtk.h>

namespace quorvin {

// Main thread. From now on `window` hands each key press to its focused
// widget first, then to its accelerators and mnemonics, then to its own key
// bindings. The web view answers a press at once and gives it back to the
// window (a second time, through GTK's main loop) only when the page did not
// handle it, which is when the accelerator runs. Call it again after each new
// menu bar, so that the bar's own key (F10) still opens it first.
void give_keys_to_focus_first(GtkWindow* window);

}  // namespace quorvin
