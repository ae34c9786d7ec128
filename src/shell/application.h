// The running application: event loop, plugins, windows and the compiled-in
// context, for the life of the process. Other parts hold it through an
// AppHandle, a reference-counted clone usable from any thread.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/result.h"
#include "config/compiled_context.h"
#include "shell/backend.h"
#include "shell/invocation.h"
#include "shell/main_thread.h"
#include "shell/menu_model.h"
#include "shell/plugin.h"
#include "shell/window.h"

namespace quorvin {

class Application;
using AppHandle = std::shared_ptr<Application>;

using SetupStep = std::function<Result<void>(const AppHandle&)>;

// Receives the window events the backend reports: window label, event name
// suffix and payload. Main thread.
using WindowEventSink =
    std::function<void(const std::string& label, const std::string& name, const nlohmann::json& payload)>;

// Receives the page's menu items the user chooses: window label, item id.
// Main thread.
using MenuActivationSink = std::function<void(const std::string& label, const std::string& item_id)>;

class Application : public std::enable_shared_from_this<Application> {
 public:
  struct Parts {
    CompiledContext context;
    std::unique_ptr<Backend> backend;
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandTable app_commands;
    SetupStep setup;
    std::string invoke_key;
    // Builds the page bridge once the application exists (it routes calls to
    // the application's plugins); may be empty.
    std::function<std::shared_ptr<PageIntegration>(const AppHandle&)> make_page_integration;
  };
  explicit Application(Parts parts);

  // Any thread.
  const CompiledContext& context() const { return context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const CommandTable& app_commands() const { return app_commands_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  Plugin* find_plugin(std::string_view name) const;

  // Any thread. The registered plugin of type P (found by its `kName`), or
  // null when none is registered under that name or the one that is has
  // another type.
  template <std::derived_from<Plugin> P>
  P* find_plugin() const {
    return dynamic_cast<P*>(find_plugin(P::kName));
  }

  // Any thread. The application's one object of type T, default-built on
  // first use: state that a layer above the shell keeps for the life of the
  // application rather than of the process (the bridge keeps what pages
  // hold this way), so that two applications, as two test cases make, never
  // share it. Shared, so that work still running on a worker thread at exit
  // may keep it.
  template <class T>
  std::shared_ptr<T> layer_state() const {
    std::lock_guard lock(layer_states_mutex_);
    auto& slot = layer_states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

  // Any thread. The page bridge joined to every web view, or null.
  const std::shared_ptr<PageIntegration>& page_integration() const { return page_integration_; }

  // Any thread. The window with this label while it exists, else null.
  std::shared_ptr<Window> find_window(std::string_view label) const;

  // Any thread. The labels of the windows that exist, in label order.
  std::vector<std::string> window_labels() const;

  // Any thread. Runs `task` now when called on the main thread, else posts it.
  void run_on_main_thread(std::function<void()> task);

  // Any thread. Always posts, even from the main thread.
  void post(std::function<void()> task);

  // Any thread. Asks the event loop to stop; run() then returns `exit_code`.
  void request_exit(int exit_code);

  // Main thread only. Creates and registers a window; labels are unique.
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config);

  // Main thread only, during build (the `event` plugin sets it). Where
  // window events go; without a sink they are dropped.
  void set_window_event_sink(WindowEventSink sink) {
    assert_main_thread();
    window_event_sink_ = std::move(sink);
  }

  // Main thread only. Installs `menu` as the application's menu in every
  // window; the standard menu is in place from the build on.
  void set_app_menu(Menu menu);
  // Main thread only. The menu in place.
  const Menu& app_menu() const {
    assert_main_thread();
    return app_menu_;
  }

  // Main thread only. A new icon in the desktop's tray, owned by the caller.
  Result<std::unique_ptr<TrayIcon>> create_tray_icon(const TrayIconOptions& options, TrayIconCallbacks callbacks) {
    assert_main_thread();
    return backend_->create_tray_icon(options, std::move(callbacks));
  }

  // Main thread only, during build (the `menu` plugin sets it). Where the
  // activations of page menu items go; without a sink they are dropped.
  void set_menu_activation_sink(MenuActivationSink sink) {
    assert_main_thread();
    menu_activation_sink_ = std::move(sink);
  }
  // Main thread only. Window `label` shows `menu` in place of the
  // application's menu (nullopt: the application's again).
  void set_window_menu(const std::string& label, const std::optional<Menu>& menu) {
    assert_main_thread();
    backend_->set_window_menu(label, menu);
  }
  // Main thread only. Opens `menu` over window `label`'s web view, at `at`
  // (physical pixels) or at the pointer.
  void popup_menu(const std::string& label, const Menu& menu, const std::optional<MenuPosition>& at) {
    assert_main_thread();
    backend_->popup_menu(label, menu, at);
  }

  // Main thread only: the thread calling it becomes the main thread. Runs
  // the event loop and returns the process exit status.
  int run();

  // Main thread only, during build: joins the page bridge to the backend and
  // initialises plugins from their sections.
  Result<void> initialize();

 private:
  void on_ready();
  void on_window_destroyed(const std::string& label);
  void deliver(const RunEvent& event);

  CompiledContext context_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  // The plugins by name, the first of a name winning: every call looks its
  // plugin up here.
  std::map<std::string, Plugin*, std::less<>> plugins_by_name_;
  CommandTable app_commands_;
  SetupStep setup_;
  std::string invoke_key_;
  std::function<std::shared_ptr<PageIntegration>(const AppHandle&)> make_page_integration_;
  std::shared_ptr<PageIntegration> page_integration_;
  WindowEventSink window_event_sink_;
  MenuActivationSink menu_activation_sink_;
  Menu app_menu_;
  bool ready_ = false;
  bool exiting_ = false;

  mutable std::mutex layer_states_mutex_;
  mutable std::map<std::type_index, std::shared_ptr<void>> layer_states_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
};

}  // namespace quorvin
