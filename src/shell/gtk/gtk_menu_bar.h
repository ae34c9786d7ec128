// The application's menu as a GTK menu bar inside a window, with Ctrl in
// place of the Command key. Predefined items act on that window and its web
// view; the About item opens GTK's about dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/menu_model.h"

namespace quorvin {

// Main thread. A new (floating) menu bar for `menu`. Its key equivalents are
// added to `accelerators`, which the caller attaches to `window`. `quit` runs
// when the user chooses Quit. The bar refers to `window` and `web_view` and
// must not outlive them (it is their child).
GtkWidget* build_gtk_menu_bar(const Menu& menu, GtkWindow* window, WebKitWebView* web_view,
                              GtkAccelGroup* accelerators, std::function<void()> quit);

// Main thread. The GTK accelerator of a portable key equivalent
// ("CmdOrCtrl+Shift+Z"); false when it names no key.
bool parse_menu_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers);

}  // namespace quorvin
