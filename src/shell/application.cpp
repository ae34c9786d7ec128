/*
 * Ties the plugins, the windows and the backend's event loop together. initialize() installs the
 * menu and the page bridge before the plugins start; run() then gives the backend callbacks that
 * lead to on_ready(), deliver() and the two sinks. Windows live in a map under a mutex, and
 * removing the last one leads to request_exit(), which tells the plugins before it stops the loop.
 */
#include "shell/application.h"

#include "base/fatal.h"
#include "shell/main_thread.h"
#include "shell/standard_menu.h"

namespace quorvin {

Application::Application(Parts parts)
    : context_(std::move(parts.context)),
      backend_(std::move(parts.backend)),
      plugins_(std::move(parts.plugins)),
      app_commands_(std::move(parts.app_commands)),
      setup_(std::move(parts.setup)),
      invoke_key_(std::move(parts.invoke_key)),
      make_page_integration_(std::move(parts.make_page_integration)) {
  // emplace() keeps the first entry, so a later plugin of the same name still gets its section and
  // events but is not found by name.
  for (const auto& plugin : plugins_) plugins_by_name_.emplace(plugin->name(), plugin.get());
}

Plugin* Application::find_plugin(std::string_view name) const {
  auto found = plugins_by_name_.find(name);
  return found == plugins_by_name_.end() ? nullptr : found->second;
}

// The shared pointer keeps the window object alive for the caller even if its entry is erased once
// the lock is gone.
std::shared_ptr<Window> Application::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::string> Application::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

void Application::run_on_main_thread(std::function<void()> task) {
  if (is_main_thread()) {
    task();
  } else {
    backend_->post(std::move(task));
  }
}

void Application::post(std::function<void()> task) { backend_->post(std::move(task)); }

void Application::request_exit(int exit_code) {
  run_on_main_thread([self = shared_from_this(), exit_code] {
    // The first request wins: after request_exit(3), a request_exit(0) changes nothing. The flag
    // is set before the events go out, so a plugin that asks for exit while handling them does not
    // start a second round.
    if (self->exiting_) return;
    self->exiting_ = true;
    self->deliver({RunEventKind::ExitRequested, {}, exit_code});
    self->deliver({RunEventKind::Exit, {}, exit_code});
    self->backend_->quit(exit_code);
  });
}

Result<std::shared_ptr<Window>> Application::create_window(const WindowConfig& config) {
  assert_main_thread();
  // find_window() locks windows_mutex_ itself and the mutex is not recursive, so this function
  // takes the lock only for the insertion.
  if (find_window(config.label)) {
    return fail("a window with the label `" + config.label + "` already exists");
  }
  auto native = TRY(backend_->create_window(config));
  // The window gets a weak handle because windows_ owns it; a strong one would form a cycle.
  auto window = std::make_shared<Window>(weak_from_this(), config.label, std::move(native));
  std::lock_guard lock(windows_mutex_);
  windows_.emplace(config.label, window);
  return window;
}

void Application::set_app_menu(Menu menu) {
  assert_main_thread();
  app_menu_ = std::move(menu);
  backend_->set_app_menu(app_menu_);
}

Result<void> Application::initialize() {
  assert_main_thread();
  auto self = shared_from_this();
  // The menu is in place before any window opens.
  set_app_menu(standard_menu(context_.config.product_name, context_.package));
  if (make_page_integration_) {
    page_integration_ = make_page_integration_(self);
    backend_->set_page_integration(page_integration_);
  }
  for (const auto& plugin : plugins_) {
    const std::string name = plugin->name();
    auto initialized = plugin->initialize(self, context_.plugin_section(name));
    // The first failure ends the loop, leaving later plugins uninitialised.
    if (!initialized) {
      return fail("failed to initialize plugin `" + name + "`: plugins." + name + ": " + initialized.error());
    }
  }
  return success();
}

int Application::run() {
  record_main_thread();
  // The callbacks capture a bare `this`; this reference keeps it valid until the loop returns.
  auto self = shared_from_this();
  BackendEvents events;
  events.ready = [this] { on_ready(); };
  events.opened = [this](std::vector<std::string> urls) { deliver({RunEventKind::Opened, std::move(urls)}); };
  events.reopen = [this] { deliver({RunEventKind::Reopen, {}}); };
  events.window_destroyed = [this](const std::string& label) { on_window_destroyed(label); };
  events.quit_requested = [this] { request_exit(0); };
  events.window_event = [this](const std::string& label, const std::string& name, const nlohmann::json& payload) {
    if (window_event_sink_) window_event_sink_(label, name, payload);
  };
  events.menu_item_activated = [this](const std::string& label, const std::string& item_id) {
    if (menu_activation_sink_) menu_activation_sink_(label, item_id);
  };
  return backend_->run(std::move(events));
}

void Application::on_ready() {
  if (ready_) return;
  ready_ = true;
  if (setup_) {
    auto result = setup_(shared_from_this());
    if (!result) fatal("Failed to setup app: error encountered during setup hook: " + result.error());
  }
  deliver({RunEventKind::Ready, {}});
}

// An unknown label returns early, so a repeated report cannot ask for exit again.
void Application::on_window_destroyed(const std::string& label) {
  std::shared_ptr<Window> window;
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    window = std::move(found->second);
    windows_.erase(found);
    none_left = windows_.empty();
  }
  // Runs after the lock is released, as does the exit request, whose events reach plugins that may
  // call find_window() and would otherwise deadlock.
  window->detach_native();
  // The application never keeps running without a window.
  if (none_left) request_exit(0);
}

// Calls the plugins one after another in registration order, on the caller's thread.
void Application::deliver(const RunEvent& event) {
  auto self = shared_from_this();
  for (const auto& plugin : plugins_) plugin->on_event(self, event);
}

}  // namespace quorvin
