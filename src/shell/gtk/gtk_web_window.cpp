#include "shell/gtk/gtk_web_window.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/free_heap_pages.h"
#include "shell/glib_ptr.h"
#include "shell/gtk/content_area.h"
#include "shell/gtk/gtk_extra_mouse_buttons.h"
#include "shell/gtk/page_first_keys.h"
#include "shell/gtk/page_script_sender.h"
#include "shell/gtk/unread_badge.h"
#include "shell/gtk/wayland.h"

namespace quorvin {

namespace {

constexpr const char* kLabelKey = "quorvin-label";

// The web view's own `window.ipc`: a frozen object whose postMessage hands a
// string to the native message handler of the same name.
constexpr const char* kWindowIpcScript = R"js(
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({ postMessage: (s) => window.webkit.messageHandlers.ipc.postMessage(s) }),
  writable: false, configurable: false
});
)js";

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  glib_ptr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// Once the first page of the run has loaded, start-up is over: what it
// freed is handed back to the system, when the loop has nothing else to do.
// That is about 2 MiB of a window that shows one page.
void free_heap_pages_after_start() {
  static bool scheduled = false;
  if (scheduled) return;
  scheduled = true;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        free_heap_pages();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace

std::string web_view_label(WebKitWebView* web_view) {
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(web_view), kLabelKey));
  return label ? label : "";
}

GtkWebWindow::GtkWebWindow(GtkApplication* application, WebKitWebContext* context, const WindowConfig& config,
                           std::shared_ptr<PageIntegration> integration, GtkWindowReports reports,
                           const std::optional<Menu>& menu)
    : reports_(std::move(reports)),
      integration_(std::move(integration)),
      label_(config.label),
      application_(application),
      config_min_width_(config.min_width),
      config_min_height_(config.min_height) {
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_resizable(window_, config.resizable);
  // Without a window manager (Xvfb) nothing would centre the window, so
  // GTK places it in the middle of the screen itself. A Wayland compositor
  // places every window itself.
  if (!on_wayland(GTK_WIDGET(window_))) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // One user-content manager per web view: script messages are visible to
  // every frame of a view, so views must not share one.
  gobject_ptr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // A context lets a driver in only in a driven run of an automation build;
  // the engine drives no view that was not created for it.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content.get(), "is-controlled-by-automation",
                                           webkit_web_context_is_automation_allowed(context), nullptr));
  // The web view owns its label and frees it when it goes.
  g_object_set_data_full(G_OBJECT(web_view_), kLabelKey, g_strdup(config.label.c_str()), g_free);
  install_page_scripts(content.get(), config);

  // The content area is the web view: its size request is the minimum inner
  // size, and the default size gives the initial inner size.
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), config.min_width, config.min_height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  connect_extra_mouse_buttons(web_view_);
  // The menu bar adds to the window's height; the web view keeps its size.
  if (menu) set_menu(*menu);
  give_keys_to_focus_first(window_);
  const LogicalSize chrome = chrome_size(window_, web_view_);
  gtk_window_set_default_size(window_, config.width + chrome.width, config.height + chrome.height);
  apply_size_limits();

  g_signal_connect(web_view_, "load-changed", G_CALLBACK(handle_load_changed), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(handle_destroy), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(handle_web_process_terminated), this);
  connect_window_events(window_, web_view_, config.label, reports_.event);
  webkit_web_view_load_uri(web_view_, config.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

GtkWebWindow::~GtkWebWindow() {
  if (web_view_) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view_), this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void GtkWebWindow::install_page_scripts(WebKitUserContentManager* content, const WindowConfig& config) {
  if (!integration_) return;
  add_top_frame_script(content, kWindowIpcScript);
  for (const auto& source : integration_->page_scripts(config.label, config.label)) {
    add_top_frame_script(content, source);
  }
  // Connect before registering, so no message can arrive unheard.
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(handle_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
}

void GtkWebWindow::handle_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->web_view_ || !self->integration_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Pages post JSON text; anything else is handed over as its JSON form and
  // fails to parse there, which the page is told about.
  gchar_ptr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
  std::string message = text ? text.get() : "";
  self->integration_->handle_script_message(self->label_, self->committed_url_, std::move(message));
}

void GtkWebWindow::handle_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) free_heap_pages_after_start();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<GtkWebWindow*>(data);
  // At the commit the view's address is that of the document now running.
  const char* uri = webkit_web_view_get_uri(web_view);
  self->committed_url_ = uri ? uri : "";
  if (self->integration_) self->integration_->handle_document_committed(self->label_, self->committed_url_);
}

void GtkWebWindow::handle_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                                 gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // We end the web process ourselves only while closing; that is no fault.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || view != self->web_view_) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  const std::int64_t now = g_get_monotonic_time();
  if (!self->crash_reloads_.allow(now)) {
    std::fprintf(stderr, "Quorvin: the web process of window %s %s again; not reloading the page any more\n",
                 self->label_.c_str(), why);
    std::fflush(stderr);
    return;
  }
  // A blank window for the rest of the run helps nobody: the page comes
  // back in a new web process, with the bridge scripts injected afresh. It
  // is loaded as a new navigation to the same address: WebKit's reload of a
  // dead page restores it from the history entry, taking the document from
  // the cache even when asked to bypass it, and what was cached may be what
  // brought the process down.
  std::fprintf(stderr, "Quorvin: the web process of window %s %s; reloading the page\n", self->label_.c_str(), why);
  std::fflush(stderr);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) {
    const std::string address(uri);  // the view's own copy changes as the load starts
    webkit_web_view_load_uri(view, address.c_str());
  } else {
    webkit_web_view_reload(view);
  }
}

void GtkWebWindow::handle_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->web_view_) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->web_view_), self);
    g_signal_handlers_disconnect_by_data(self->web_view_, self);
  }
  self->window_ = nullptr;
  self->web_view_ = nullptr;
  if (self->reports_.destroyed) {
    auto notify = std::move(self->reports_.destroyed);
    notify();  // may delete `self`
  }
}

void GtkWebWindow::navigate(const std::string& url) {
  if (!web_view_) return;
  PageScriptSender::of(web_view_).flush();
  webkit_web_view_load_uri(web_view_, url.c_str());
}

void GtkWebWindow::evaluate_script(const std::string& script) {
  if (web_view_) PageScriptSender::of(web_view_).send(script);
}

void GtkWebWindow::call_in_page(const PageCall& call) {
  if (web_view_) PageScriptSender::of(web_view_).send(call);
}

void GtkWebWindow::set_badge_label(const std::optional<std::string>& text) {
  apply_unread_badge(application_, window_, text);
}

void GtkWebWindow::close() {
  if (window_) gtk_window_close(window_);
}

std::string GtkWebWindow::current_url() const {
  const char* uri = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
  return uri ? uri : "";
}

bool GtkWebWindow::is_loading() const { return web_view_ && webkit_web_view_is_loading(web_view_); }

}  // namespace quorvin
