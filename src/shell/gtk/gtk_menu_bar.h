// The application's menu as a GTK menu bar inside a window, with Ctrl in
// place of the Command key, and page menus as pop-ups over a web view.
// Predefined items act on that window and its web view; the About item opens
// GTK's about dialog; the page's own items are reported by id.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/menu_model.h"

namespace quorvin {

// Receives the page items chosen in a window's menus: the window's label
// and the item's id. Main thread.
using MenuActivationReport = std::function<void(const std::string& label, const std::string& item_id)>;

// What the items of a window's menus report. Both run on the main thread.
struct MenuReports {
  std::function<void()> quit;           // the user chose Quit
  MenuActivationReport item_activated;  // the user chose one of the page's items
};

// Main thread. A new (floating) menu bar for `menu`. Its key equivalents are
// added to `accelerators`, which the caller attaches to `window`. The bar
// refers to `window` and `web_view` and must not outlive them (it is their
// child).
GtkWidget* build_gtk_menu_bar(const Menu& menu, GtkWindow* window, WebKitWebView* web_view, GtkAccelGroup* accelerators,
                              MenuReports reports);

// Main thread. Opens `menu`'s items as a pop-up over `web_view` at `at`
// (physical pixels from the web view's top-left corner), or at the pointer
// when unset. The pop-up destroys itself once closed.
void popup_gtk_menu(const Menu& menu, GtkWindow* window, WebKitWebView* web_view, const std::optional<MenuPosition>& at,
                    MenuReports reports);

// Main thread. The GTK accelerator of a portable key equivalent
// ("CmdOrCtrl+Shift+Z"); false when it names no key.
bool parse_menu_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers);

}  // namespace quorvin
