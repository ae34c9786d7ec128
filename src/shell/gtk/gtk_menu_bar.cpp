#include "shell/gtk/gtk_menu_bar.h"

#include <memory>
#include <string>
#include <string_view>

#include "shell/glib_ptr.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/menu_items.h"

namespace quorvin {
namespace {

// What every item of one menu bar shares.
struct MenuBarContext {
  GtkWindow* window;
  WebKitWebView* web_view;
  AboutMetadata about;
  MenuReports reports;
};

struct ItemAction {
  MenuRole role;
  std::string id;
  std::shared_ptr<MenuBarContext> context;
};

// The page's own items go back to the page by id.
void report_activation(const MenuBarContext& context, const std::string& id) {
  if (context.reports.item_activated) context.reports.item_activated(web_view_label(context.web_view), id);
}

void show_about(const MenuBarContext& context) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, context.about.name.c_str());
  gtk_about_dialog_set_version(about, context.about.version.c_str());
  // Unset metadata shows no line at all (there is no copyright by default).
  if (context.about.copyright) gtk_about_dialog_set_copyright(about, context.about.copyright->c_str());
  if (context.about.authors) {
    const char* authors[] = {context.about.authors->c_str(), nullptr};
    gtk_about_dialog_set_authors(about, authors);
  }
  gtk_window_set_transient_for(GTK_WINDOW(dialog), context.window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void edit(WebKitWebView* web_view, const char* command) { webkit_web_view_execute_editing_command(web_view, command); }

void perform(const ItemAction& action) {
  MenuBarContext& context = *action.context;
  switch (action.role) {
    case MenuRole::None:
      return report_activation(context, action.id);
    case MenuRole::About:
      return show_about(context);
    case MenuRole::Quit:
      if (context.reports.quit) context.reports.quit();
      return;
    case MenuRole::Undo:
      return edit(context.web_view, WEBKIT_EDITING_COMMAND_UNDO);
    case MenuRole::Redo:
      return edit(context.web_view, WEBKIT_EDITING_COMMAND_REDO);
    case MenuRole::Cut:
      return edit(context.web_view, WEBKIT_EDITING_COMMAND_CUT);
    case MenuRole::Copy:
      return edit(context.web_view, WEBKIT_EDITING_COMMAND_COPY);
    case MenuRole::Paste:
      return edit(context.web_view, WEBKIT_EDITING_COMMAND_PASTE);
    case MenuRole::SelectAll:
      return edit(context.web_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    // The window roles act on this window; Services, Hide Others and Show
    // All have no counterpart on this desktop, and do nothing.
    default:
      return perform_window_role(action.role, context.window);
  }
}

void handle_activate(GtkMenuItem*, gpointer data) { perform(*static_cast<ItemAction*>(data)); }

GtkWidget* build_item(const MenuItem& item, const std::shared_ptr<MenuBarContext>& context,
                      GtkAccelGroup* accelerators);

constexpr const char* kWindowEntryKey = "quorvin-window-entry";

void present_window(GtkMenuItem*, gpointer window) { gtk_window_present(GTK_WINDOW(window)); }

// The windows menu ends with the application's open windows, each under its
// title, as the desktop's window list would show them; choosing one brings
// it forward. The list is made afresh each time the menu's item is selected,
// before the menu opens, so titles and windows are current.
void refresh_window_entries(GtkMenuItem* item, gpointer data) {
  auto* context = static_cast<MenuBarContext*>(data);
  GtkWidget* menu = gtk_menu_item_get_submenu(item);
  if (!menu) return;
  glist_ptr children(gtk_container_get_children(GTK_CONTAINER(menu)));
  for (GList* child = children.get(); child; child = child->next) {
    if (g_object_get_data(G_OBJECT(child->data), kWindowEntryKey)) gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  GtkApplication* application = gtk_window_get_application(context->window);
  GList* windows = application ? gtk_application_get_windows(application) : nullptr;
  if (!windows) return;
  auto add = [menu](GtkWidget* entry) {
    g_object_set_data(G_OBJECT(entry), kWindowEntryKey, GINT_TO_POINTER(1));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show(entry);
  };
  add(gtk_separator_menu_item_new());
  // GTK lists the most recently focused window first; the menu keeps the
  // order in which they were opened.
  glist_ptr ordered(g_list_reverse(g_list_copy(windows)));
  for (GList* window = ordered.get(); window; window = window->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(window->data));
    GtkWidget* entry = gtk_check_menu_item_new_with_label(title ? title : "");
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(entry), TRUE);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), gtk_window_is_active(GTK_WINDOW(window->data)));
    g_signal_connect_object(entry, "activate", G_CALLBACK(present_window), window->data, GConnectFlags(0));
    add(entry);
  }
}

void list_windows_in(GtkMenuItem* item, const std::shared_ptr<MenuBarContext>& context) {
  // The item holds the context for as long as it lives.
  auto* held = new std::shared_ptr<MenuBarContext>(context);
  g_object_set_data_full(G_OBJECT(item), "quorvin-window-menu-context", held,
                         [](gpointer data) { delete static_cast<std::shared_ptr<MenuBarContext>*>(data); });
  g_signal_connect(item, "select", G_CALLBACK(refresh_window_entries), held->get());
  // Listed from the start as well, for a menu opened some other way.
  refresh_window_entries(item, held->get());
}

GtkWidget* build_submenu(const std::vector<MenuItem>& items, const std::shared_ptr<MenuBarContext>& context,
                         GtkAccelGroup* accelerators) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(item, context, accelerators));
  return menu;
}

GtkWidget* build_item(const MenuItem& item, const std::shared_ptr<MenuBarContext>& context,
                      GtkAccelGroup* accelerators) {
  GtkWidget* widget = new_menu_item_widget(item, MenuHost::Window);
  if (item.role == MenuRole::Separator) return widget;
  if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
  if (!item.id.empty()) gtk_widget_set_name(widget, item.id.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.is_submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_submenu(item.submenu, context, accelerators));
    if (item.id == kWindowMenuId) list_windows_in(GTK_MENU_ITEM(widget), context);
    return widget;
  }
  guint key = 0;
  GdkModifierType modifiers{};
  if (item.accelerator && parse_menu_accelerator(*item.accelerator, &key, &modifiers)) {
    gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  auto* action = new ItemAction{item.role, item.id, context};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(handle_activate), action,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags{});
  return widget;
}

}  // namespace

bool parse_menu_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers) {
  std::string_view rest(text);
  guint mods = 0;
  // Every "+"-separated token but the last is a modifier; a trailing "+"
  // (as in "CmdOrCtrl++") is the plus key itself.
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size(); plus = rest.find('+')) {
    if (plus == 0) break;
    const std::string_view token = rest.substr(0, plus);
    auto is = [token](std::string_view name) {
      return token.size() == name.size() && g_ascii_strncasecmp(token.data(), name.data(), name.size()) == 0;
    };
    if (is("CmdOrCtrl") || is("CommandOrControl") || is("Cmd") || is("Command") || is("Ctrl") || is("Control")) {
      mods |= GDK_CONTROL_MASK;  // Ctrl stands in for Command on this desktop
    } else if (is("Alt") || is("Option")) {
      mods |= GDK_MOD1_MASK;
    } else if (is("Shift")) {
      mods |= GDK_SHIFT_MASK;
    } else if (is("Super") || is("Meta")) {
      mods |= GDK_SUPER_MASK;
    } else {
      return false;
    }
    rest.remove_prefix(plus + 1);
  }
  guint keyval = 0;
  if (rest.size() == 1) {
    keyval = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(rest[0])));
  } else {
    const std::string name(rest);
    keyval = gdk_keyval_from_name(name.c_str());
  }
  if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return false;
  *key = keyval;
  *modifiers = static_cast<GdkModifierType>(mods);
  return true;
}

void popup_gtk_menu(const Menu& menu, GtkWindow* window, WebKitWebView* web_view, const std::optional<MenuPosition>& at,
                    MenuReports reports) {
  GtkWidget* toplevel = GTK_WIDGET(window);
  GdkWindow* surface = gtk_widget_get_window(toplevel);
  if (!surface) return;
  auto context = std::make_shared<MenuBarContext>(MenuBarContext{window, web_view, menu.about, std::move(reports)});
  // The pop-up's own accelerator group only labels the items: its keys do
  // nothing while the window's menu bar has the same ones.
  auto accelerators = gobject_ptr<GtkAccelGroup>(gtk_accel_group_new());
  GtkWidget* popup = build_submenu(menu.items, context, accelerators.get());
  // The pop-up keeps the group for as long as it lives.
  g_object_set_data_full(G_OBJECT(popup), "quorvin-accelerators", accelerators.release(), g_object_unref);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(web_view), nullptr);
  // Destroyed once the loop is idle again: a chosen item is activated
  // after the menu has been hidden.
  g_signal_connect(popup, "hide", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(data));
                           return G_SOURCE_REMOVE;
                         },
                         widget, nullptr);
                   }),
                   nullptr);

  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(toplevel)));
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Physical pixels of the web view to logical pixels of the window.
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(web_view));
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(web_view), toplevel, static_cast<int>(at->x / scale),
                                     static_cast<int>(at->y / scale), &x, &y);
    rect.x = x;
    rect.y = y;
  } else {
    gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }
  gtk_widget_show_all(popup);
  // The page's call is no input event, but GTK takes the pop-up's grab from
  // one: a button press on the window, now, stands in for it.
  glib_ptr<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
  trigger->button.window = retain(surface).release();  // the event's own, dropped by gdk_event_free
  trigger->button.time = gtk_get_current_event_time();
  trigger->button.button = GDK_BUTTON_SECONDARY;
  gdk_event_set_device(trigger.get(), pointer);
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger.get());
}

GtkWidget* build_gtk_menu_bar(const Menu& menu, GtkWindow* window, WebKitWebView* web_view, GtkAccelGroup* accelerators,
                              MenuReports reports) {
  auto context = std::make_shared<MenuBarContext>(MenuBarContext{window, web_view, menu.about, std::move(reports)});
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& item : menu.items)
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(item, context, accelerators));
  return bar;
}

}  // namespace quorvin
