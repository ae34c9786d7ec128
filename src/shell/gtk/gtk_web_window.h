// A GTK top-level window whose content is one WebKitGTK web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/backend.h"
#include "shell/crash_reload_budget.h"
#include "shell/gtk/gtk_menu_bar.h"
#include "shell/gtk/window_events.h"
#include "shell/menu_model.h"
#include "shell/window_config.h"

namespace quorvin {

// What a window tells whoever made it. Every member runs on the main thread.
struct GtkWindowReports {
  std::function<void()> destroyed;  // once, when GTK destroys the window
  WindowEventReport event;          // the window's events (window_events.h)
  MenuReports menu;                 // Quit and the page's items in its menus
};

class GtkWebWindow : public NativeWindow {
 public:
  // Main thread. With a `menu`, the window shows it as a menu bar above the
  // web view, which keeps the configured size.
  GtkWebWindow(GtkApplication* application, WebKitWebContext* context, const WindowConfig& config,
               std::shared_ptr<PageIntegration> integration, GtkWindowReports reports,
               const std::optional<Menu>& menu = std::nullopt);
  ~GtkWebWindow() override;

  void navigate(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  void call_in_page(const PageCall& call) override;
  void set_badge_label(const std::optional<std::string>& text) override;
  void close() override;
  std::string current_url() const override;
  bool is_loading() const override;
  void start_dragging() override;
  void toggle_maximize() override;
  void print() override;
  void set_zoom(double level) override;
  // What the page reads (gtk_web_window_queries.cpp) and changes
  // (gtk_web_window_changes.cpp).
  WindowState state() const override;
  bool apply(const WindowChange& change) override;
  bool clear_browsing_data(std::function<void(Result<void>)> done) override;

  // Main thread. Replaces the menu bar (gtk_web_window_behaviours.cpp).
  void set_menu(const Menu& menu);

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  static void handle_destroy(GtkWidget* widget, gpointer self);
  static void handle_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self);
  static void handle_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static void handle_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self);
  void install_page_scripts(WebKitUserContentManager* content, const WindowConfig& config);
  bool apply_flag(WindowFlag flag, bool value);
  // Main thread. Puts the page's size limits (logical pixels) in place.
  void apply_size_limits();
  // Main thread. Puts the page's cursor choice in place as a user style sheet.
  void apply_cursor_style();

  GtkWindow* window_ = nullptr;        // owned by GTK; null once destroyed
  WebKitWebView* web_view_ = nullptr;  // child of window_
  GtkWindowReports reports_;
  std::shared_ptr<PageIntegration> integration_;
  std::string label_;
  // The address of the last committed load: the document that runs in the
  // view. The view's own address moves to a navigation's target before that
  // target replaces the running document, so posted calls never use it.
  std::string committed_url_;
  GtkApplication* application_;                 // outlives every window
  GtkWidget* menu_bar_ = nullptr;               // child of window_, or null
  GtkAccelGroup* menu_accelerators_ = nullptr;  // attached to window_ with menu_bar_
  // The configured minimum size of the web view; the page may replace it.
  int config_min_width_ = 0;
  int config_min_height_ = 0;
  // The page's limits of the web view's size, in logical pixels.
  std::optional<PhysicalSize> page_min_size_;
  std::optional<PhysicalSize> page_max_size_;
  // The page's cursor: hidden, or a CSS cursor name, or "" for the page's own.
  bool cursor_hidden_ = false;
  std::string cursor_name_;
  WebKitUserStyleSheet* cursor_sheet_ = nullptr;  // held by the content manager
  CrashReloadBudget crash_reloads_;
};

// Main thread. The label a web view was created with, or "" for others.
std::string web_view_label(WebKitWebView* web_view);

}  // namespace quorvin
