// The platform layer. Everything the shell needs from a windowing toolkit
// goes through these two interfaces; the GTK backend implements them for the
// desktop and the headless backend for logic tests.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/image.h"
#include "base/result.h"
#include "shell/menu_model.h"
#include "shell/page_call.h"
#include "shell/page_integration.h"
#include "shell/tray_icon.h"
#include "shell/window_config.h"

namespace quorvin {

class NativeWindow;

// Window geometry crosses the bridge in physical pixels: the toolkit's
// logical pixels times the window's scale factor.
struct PhysicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct MonitorInfo {
  std::optional<std::string> name;  // the model, when the display says
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;  // the part not taken by panels
  PhysicalSize work_size;
  double scale_factor = 1;
};

// Everything the page can ask about its window and web view, read at once.
struct WindowState {
  double scale_factor = 1;
  PhysicalPosition inner_position;  // the client area's top-left corner on the screen
  PhysicalPosition outer_position;  // the frame's, decorations included
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
  std::string title;
  bool dark_theme = false;
  std::optional<MonitorInfo> current_monitor;
  std::optional<MonitorInfo> primary_monitor;
  std::vector<MonitorInfo> monitors;
  PhysicalPosition cursor;  // on the screen
  // The web view inside the window.
  PhysicalPosition webview_position;  // relative to the window's client area
  PhysicalSize webview_size;
};

// The on/off properties of a window (and its web view) a page may set.
enum class WindowFlag {
  Maximized,
  Minimized,
  Visible,
  Focused,
  Fullscreen,
  Decorated,
  AlwaysOnTop,
  AlwaysOnBottom,
  Resizable,
  SkipTaskbar,
  Enabled,
  Closable,
  Minimizable,
  Maximizable,
  Focusable,
  VisibleOnAllWorkspaces,
  IgnoreCursorEvents,
  CursorVisible,
  WebviewVisible,
  WebviewFocused,
};

enum class ResizeEdge { North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest };

// One change a page asks of its window or web view.
namespace window_change {
struct Title {
  std::string value;
};
struct InnerSize {
  PhysicalSize value;
};
struct MinSize {
  std::optional<PhysicalSize> value;
};  // nullopt: the window's own minimum
struct MaxSize {
  std::optional<PhysicalSize> value;
};  // nullopt: no maximum
struct Position {
  PhysicalPosition value;
};  // of the frame, on the screen
struct Center {};
struct Flag {
  WindowFlag flag;
  bool value;
};
struct Theme {
  std::optional<bool> dark;
};  // nullopt: follow the system
struct CursorPosition {
  PhysicalPosition value;
};  // relative to the client area
struct CursorIcon {
  std::string css_name;
};
struct StartResizeDragging {
  ResizeEdge edge;
};
struct UserAttention {
  std::optional<bool> critical;
};  // nullopt: no longer needed
struct Destroy {};
struct Icon {
  Image image;
};
struct WebviewBackground {
  std::optional<std::array<int, 4>> rgba;
};  // nullopt: the default
struct ToggleDevtools {};
}  // namespace window_change

using WindowChange =
    std::variant<window_change::Title, window_change::InnerSize, window_change::MinSize, window_change::MaxSize,
                 window_change::Position, window_change::Center, window_change::Flag, window_change::Theme,
                 window_change::CursorPosition, window_change::CursorIcon, window_change::StartResizeDragging,
                 window_change::UserAttention, window_change::Destroy, window_change::Icon,
                 window_change::WebviewBackground, window_change::ToggleDevtools>;

// Calls from the backend into the application, all on the main thread.
struct BackendEvents {
  std::function<void()> ready;                                // once, first
  std::function<void(std::vector<std::string> urls)> opened;  // launch URLs
  std::function<void()> reopen;                               // started again, no URLs
  std::function<void(const std::string& label)> window_destroyed;
  std::function<void()> quit_requested;  // the menu's Quit, or the system's request to terminate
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
  // Makes one call of the bridge script's functions in the page; a backend
  // that cannot hand the page the data runs the call's script.
  virtual void call_in_page(const PageCall& call) { evaluate_script(page_call_script(call)); }
  // Sets (text) or clears (nullopt) the application's badge shown through
  // this window.
  virtual void set_badge_label(const std::optional<std::string>& text) = 0;
  virtual void close() = 0;
  virtual std::string current_url() const = 0;
  // Whether a page load is under way in the web view (a navigation that
  // has not finished or failed yet).
  virtual bool is_loading() const { return false; }
  // Window behaviours pages ask for (drag regions, print, zoom); backends
  // without them ignore the request.
  virtual void start_dragging() {}
  virtual void toggle_maximize() {}
  virtual void print() {}
  virtual void set_zoom(double level) { (void)level; }

  // What the page can read about its window and web view.
  virtual WindowState state() const { return {}; }
  // Carries out `change`; false when this platform cannot do it. A Destroy
  // may delete this object before returning.
  virtual bool apply(const WindowChange& change) {
    (void)change;
    return false;
  }
  // Clears every kind of website data the web view's data store keeps;
  // `done` runs once on the main thread, at once or later. False (and
  // `done` never runs) when this platform cannot do it.
  virtual bool clear_browsing_data(std::function<void(Result<void>)> done) {
    (void)done;
    return false;
  }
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
