#include "shell/gtk/gtk_web_window.h"

namespace quorvin {

GtkWebWindow::GtkWebWindow(GtkApplication* application, WebKitWebContext* context, const WindowConfig& config,
                           std::function<void()> on_destroyed)
    : on_destroyed_(std::move(on_destroyed)) {
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_resizable(window_, config.resizable);
  // Without a window manager (Xvfb) nothing would centre the window, so
  // GTK places it in the middle of the screen itself.
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // One user-content manager per web view: script messages are visible to
  // every frame of a view, so views must not share one.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, nullptr));
  g_object_unref(content);  // the web view holds it now

  // The content area is the web view: its size request is the minimum inner
  // size, and the default size gives the initial inner size.
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), config.min_width, config.min_height);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  g_signal_connect(window_, "destroy", G_CALLBACK(handle_destroy), this);
  webkit_web_view_load_uri(web_view_, config.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

GtkWebWindow::~GtkWebWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void GtkWebWindow::handle_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->window_ = nullptr;
  self->web_view_ = nullptr;
  if (self->on_destroyed_) {
    auto notify = std::move(self->on_destroyed_);
    notify();  // may delete `self`
  }
}

void GtkWebWindow::navigate(const std::string& url) {
  if (web_view_) webkit_web_view_load_uri(web_view_, url.c_str());
}

void GtkWebWindow::evaluate_script(const std::string& script) {
  if (!web_view_) return;
  webkit_web_view_evaluate_javascript(web_view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::set_badge_label(const std::optional<std::string>&) {
  // The unread badge is drawn by the desktop layer; nothing to do here yet.
}

void GtkWebWindow::close() {
  if (window_) gtk_window_close(window_);
}

std::string GtkWebWindow::current_url() const {
  const char* uri = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
  return uri ? uri : "";
}

}  // namespace quorvin
