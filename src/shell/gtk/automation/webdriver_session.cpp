// Built only with QUORVIN_AUTOMATION=ON (src/shell/CMakeLists.txt).
#include "shell/gtk/webdriver_session.h"

#include <cstdio>
#include <utility>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

// Lives as long as the web context: the engine keeps emitting
// "automation-started" on it for every session the driver starts.
struct DriverLink {
  WebDriverSessionOptions options;
  // The driver asks for a browsing context when its session starts and
  // again for each "New Window" command. There is one window: the first
  // request gets it, later ones are refused.
  bool main_web_view_handed_out = false;
};

constexpr const char* kLinkKey = "quorvin-webdriver-link";

// tools/make-release finds this text in the executable and refuses to make
// a release of it: a build any WebDriver client on the machine can drive is
// for testing pages only.
[[gnu::used]] constexpr char kAutomationBuildTag[] = "quorvin-automation-build=yes";

// The engine asks for the close while it handles the driver's command, and
// the driver asks right after it which windows are left: the window must be
// gone when the handler returns, so it is destroyed here rather than asked
// to close (a request the page could delay).
void destroy_window_of(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

WebKitWebView* handle_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* link = static_cast<DriverLink*>(data);
  if (link->main_web_view_handed_out) return nullptr;
  WebKitWebView* view = link->options.main_web_view ? link->options.main_web_view() : nullptr;
  if (!view || !webkit_web_view_is_controlled_by_automation(view)) return nullptr;
  link->main_web_view_handed_out = true;
  // The driver ends its session by closing every browsing context it has;
  // with the main window gone the application ends, as it does whenever
  // its last window goes. A page's own window.close() never reaches here
  // for a window it did not open.
  g_signal_connect(view, "close", G_CALLBACK(destroy_window_of), nullptr);
  return view;  // the signal's contract: a web view the application keeps owning
}

void handle_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* link = static_cast<DriverLink*>(data);
  glib_ptr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), link->options.browser_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  if (std::sscanf(link->options.browser_version.c_str(), "%u.%u.%u", &major, &minor, &micro) == 3) {
    webkit_application_info_set_version(info.get(), major, minor, micro);
  }
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(handle_create_web_view), link);
}

}  // namespace

void let_webdriver_drive(WebKitWebContext* context, WebDriverSessionOptions options) {
  auto* link = new DriverLink{std::move(options)};
  g_object_set_data_full(G_OBJECT(context), kLinkKey, link,
                         [](gpointer data) { delete static_cast<DriverLink*>(data); });
  g_signal_connect(context, "automation-started", G_CALLBACK(handle_automation_started), link);
  webkit_web_context_set_automation_allowed(context, TRUE);
}

}  // namespace quorvin
