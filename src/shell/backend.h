// The platform layer. Everything the shell needs from a windowing toolkit
// goes through these two interfaces; the GTK backend implements them for the
// desktop and the headless backend for logic tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/menu_model.h"
#include "shell/page_integration.h"
#include "shell/tray_icon.h"
#include "shell/window_config.h"

namespace quorvin {

class NativeWindow;

// Calls from the backend into the application, all on the main thread.
struct BackendEvents {
  std::function<void()> ready;                                  // once, first
  std::function<void(std::vector<std::string> urls)> opened;    // launch URLs
  std::function<void()> reopen;                                 // started again, no URLs
  std::function<void(const std::string& label)> window_destroyed;
  std::function<void()> quit_requested;  // the menu's Quit
  // A window event for pages and native listeners: `name` is the suffix
  // after the reserved prefix ("resize", "focus", ...), sizes and positions
  // in physical pixels.
  std::function<void(const std::string& label, const std::string& name, const nlohmann::json& payload)> window_event;
  // The user chose a page item (role None) of a menu shown in window
  // `label`, in its menu bar or a pop-up; a check item has toggled already.
  std::function<void(const std::string& label, const std::string& item_id)> menu_item_activated;
};

// A native window with its web view. Main thread only.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual void navigate(const std::string& url) = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  // Sets (text) or clears (nullopt) the application's badge shown through
  // this window.
  virtual void set_badge_label(const std::optional<std::string>& text) = 0;
  virtual void close() = 0;
  virtual std::string current_url() const = 0;
  // Window behaviours pages ask for (drag regions, print, zoom); backends
  // without them ignore the request.
  virtual void start_dragging() {}
  virtual void toggle_maximize() {}
  virtual void print() {}
  virtual void set_zoom(double level) { (void)level; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Main thread. Runs the event loop until quit; returns the exit status.
  virtual int run(BackendEvents events) = 0;

  // Any thread. Runs `task` on the main thread, in posting order.
  virtual void post(std::function<void()> task) = 0;

  // Main thread. Makes run() return `exit_code` once the loop unwinds.
  virtual void quit(int exit_code) = 0;

  // Main thread. Creates a shown, focused window that starts loading.
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) = 0;

  // Main thread, before run(). Joins every web view made afterwards to the
  // page bridge; without one, pages get no scripts and no schemes.
  virtual void set_page_integration(std::shared_ptr<PageIntegration> integration) {
    page_integration_ = std::move(integration);
  }

  // Main thread. The application's menu, shown by every window from now on
  // (including those already open).
  virtual void set_app_menu(const Menu& menu) { (void)menu; }

  // Main thread. A new icon in the desktop's tray.
  virtual Result<std::unique_ptr<TrayIcon>> create_tray_icon(const TrayIconOptions& options,
                                                             TrayIconCallbacks callbacks) {
    (void)options;
    (void)callbacks;
    return fail("tray icons are not supported on this desktop");
  }

  // Main thread. Window `label` shows `menu` in place of the application's;
  // nullopt returns it to the application's menu.
  virtual void set_window_menu(const std::string& label, const std::optional<Menu>& menu) {
    (void)label;
    (void)menu;
  }

  // Main thread. Opens `menu` as a pop-up over window `label`'s web view, at
  // `at` or, without one, where the pointer is.
  virtual void popup_menu(const std::string& label, const Menu& menu, const std::optional<MenuPosition>& at) {
    (void)label;
    (void)menu;
    (void)at;
  }

 protected:
  std::shared_ptr<PageIntegration> page_integration_;
};

}  // namespace quorvin
