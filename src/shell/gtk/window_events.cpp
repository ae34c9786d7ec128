#include "shell/gtk/window_events.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/glib_ptr.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/content_area.h"
#include "shell/gtk/page_script_sender.h"

namespace quorvin {
namespace {

constexpr const char* kWatcherKey = "quorvin-window-event-watcher";
constexpr const char* kUriListTarget = "text/uri-list";

// What one window's signal handlers share; owned by the GtkWindow.
struct WindowWatcher {
  WindowEventReport report;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::optional<std::pair<int, int>> last_size;
  std::optional<std::pair<int, int>> last_position;
  std::optional<bool> last_dark;

  // A drag from outside the page in progress over the web view.
  bool taking_drag = false;
  bool offers_uris = false;     // whether it can give a URI list
  bool awaiting_paths = false;  // the data asked for on entering
  bool dropping = false;        // the data asked for on dropping
  bool leave_pending = false;
  bool closing = false;  // a close waits for the page (on_delete)
  nlohmann::json paths = nlohmann::json::array();
  std::pair<int, int> drag_position{0, 0};

  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

  void emit(const char* name, const nlohmann::json& payload) const {
    if (report) report(label, name, payload);
  }

  // The inner size: the web view's, as the size queries read it.
  std::pair<int, int> inner_size() const {
    const LogicalSize content = content_size(window, web_view);
    return {content.width * scale(), content.height * scale()};
  }

  nlohmann::json inner_size_payload() const {
    const auto [width, height] = inner_size();
    return {{"width", width}, {"height", height}};
  }

  void report_size() {
    const auto size = inner_size();
    if (last_size == size) return;
    last_size = size;
    emit("resize", inner_size_payload());
  }

  nlohmann::json position_payload() const {
    return {{"x", drag_position.first * scale()}, {"y", drag_position.second * scale()}};
  }
};

WindowWatcher* watcher_of(gpointer window) {
  return static_cast<WindowWatcher*>(g_object_get_data(G_OBJECT(window), kWatcherKey));
}

// The window's size changes reach the web view as a new allocation; its
// place changes arrive as configure events.
void on_allocate(GtkWidget*, GdkRectangle*, gpointer data) { static_cast<WindowWatcher*>(data)->report_size(); }

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  int x = 0;
  int y = 0;
  gtk_window_get_position(self->window, &x, &y);
  const int scale = self->scale();
  const std::pair position{x * scale, y * scale};
  if (self->last_position != position) {
    self->last_position = position;
    self->emit("move", {{"x", position.first}, {"y", position.second}});
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowWatcher*>(data)->emit("focus", nullptr);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowWatcher*>(data)->emit("blur", nullptr);
  return FALSE;
}

// A close on its way: the window goes once the page has run what was sent
// to it before (its close-requested listeners among them), or after
// kCloseGraceMs at most, so that a page busy in a loop cannot keep its window.
constexpr guint kCloseGraceMs = 2000;

class PendingClose {
 public:
  PendingClose(GtkWidget* window, WebKitWebView* web_view) : window_(retain(window)), web_view_(web_view) {
    // Destroyed meanwhile (the application quit): nothing is left to do.
    destroy_handler_ = g_signal_connect_swapped(
        window_.get(), "destroy",
        G_CALLBACK(static_cast<void (*)(PendingClose*)>([](PendingClose* self) { self->done_ = true; })), this);
  }
  ~PendingClose() { g_signal_handler_disconnect(window_.get(), destroy_handler_); }
  PendingClose(const PendingClose&) = delete;
  PendingClose& operator=(const PendingClose&) = delete;

  bool done() const { return done_; }
  WebKitWebView* web_view() const { return web_view_; }

  void finish() {
    if (done_) return;
    done_ = true;
    gtk_widget_destroy(window_.get());  // what GTK does after an unhandled delete-event
  }

 private:
  gobject_ptr<GtkWidget> window_;
  WebKitWebView* web_view_;  // the window's child: alive while the window is
  gulong destroy_handler_ = 0;
  bool done_ = false;
};

using PendingCloseHandle = std::shared_ptr<PendingClose>;

void finish_on_timeout(const PendingCloseHandle& pending) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseGraceMs,
      [](gpointer data) -> gboolean {
        (*static_cast<PendingCloseHandle*>(data))->finish();
        return G_SOURCE_REMOVE;
      },
      new PendingCloseHandle(pending), [](gpointer data) { delete static_cast<PendingCloseHandle*>(data); });
}

void finish_when_page_caught_up(const PendingCloseHandle& pending) {
  PageScriptSender::of(pending->web_view()).when_caught_up([pending] { pending->finish(); });
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  if (self->closing) return TRUE;  // already on its way
  self->emit("close-requested", nullptr);
  if (!self->web_view) return FALSE;  // nothing to wait for: GTK closes it now
  self->closing = true;
  auto pending = std::make_shared<PendingClose>(window, self->web_view);
  finish_on_timeout(pending);
  // The page's deliveries of the event may still be queued on this loop:
  // the wait starts behind them.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer handle) -> gboolean {
        const PendingCloseHandle& waiting = *static_cast<PendingCloseHandle*>(handle);
        if (!waiting->done()) finish_when_page_caught_up(waiting);
        return G_SOURCE_REMOVE;
      },
      new PendingCloseHandle(pending), [](gpointer handle) { delete static_cast<PendingCloseHandle*>(handle); });
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<WindowWatcher*>(data)->emit("destroyed", nullptr); }

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  // The scale changes the physical size even when the logical one stays.
  self->last_size = self->inner_size();
  self->emit("scale-change",
             {{"scaleFactor", static_cast<double>(self->scale())}, {"size", self->inner_size_payload()}});
}

void refresh_theme(WindowWatcher* self) {
  const bool dark = prefers_dark_theme();
  if (self->last_dark == dark) return;
  self->last_dark = dark;
  self->emit("theme-changed", dark ? "dark" : "light");
}

void on_theme(GtkSettings*, GParamSpec*, gpointer window) {
  if (WindowWatcher* self = watcher_of(window)) refresh_theme(self);
}

bool offers_uri_list(GdkDragContext* context) {
  for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
    gchar_ptr name(gdk_atom_name(GDK_POINTER_TO_ATOM(item->data)));
    if (name && std::string_view(name.get()) == kUriListTarget) return true;
  }
  return false;
}

// Every drag that comes from outside the page is the shell's: returning TRUE
// (or stopping the emission) keeps it from the web view, which would
// otherwise hand it to the page. A drag that starts in the page itself stays
// the page's, or its own drag and drop (moving text, reordering a list)
// could never work.
bool starts_in(GtkWidget* widget, GdkDragContext* context) { return gtk_drag_get_source_widget(context) == widget; }

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  if (!self->taking_drag) {
    if (starts_in(widget, context)) return FALSE;
    self->taking_drag = true;
    self->offers_uris = offers_uri_list(context);
    self->drag_position = {x, y};
    self->paths = nlohmann::json::array();
    if (self->offers_uris) {
      // The paths come with the data; drag-enter waits for them.
      self->awaiting_paths = true;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
    } else {
      self->emit("drag-enter", {{"paths", self->paths}, {"position", self->position_payload()}});
    }
  } else if (self->drag_position != std::pair{x, y}) {
    self->drag_position = {x, y};
    if (!self->awaiting_paths) self->emit("drag-over", {{"position", self->position_payload()}});
  }
  self->leave_pending = false;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  if (!self->taking_drag) return FALSE;
  self->leave_pending = false;
  self->drag_position = {x, y};
  if (!self->offers_uris) {
    self->emit("drag-drop", {{"paths", self->paths}, {"position", self->position_payload()}});
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->taking_drag = false;
    return TRUE;
  }
  self->dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return TRUE;
}

nlohmann::json file_paths(GtkSelectionData* selection) {
  nlohmann::json paths = nlohmann::json::array();
  gstrv_ptr uris(gtk_selection_data_get_uris(selection));
  for (gchar** uri = uris.get(); uri && *uri; ++uri) {
    gchar_ptr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.push_back(path.get());
  }
  return paths;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  if (!self->taking_drag) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self->paths = file_paths(selection);
  if (self->awaiting_paths) {
    self->awaiting_paths = false;
    self->emit("drag-enter", {{"paths", self->paths}, {"position", self->position_payload()}});
  }
  if (self->dropping) {
    self->emit("drag-drop", {{"paths", self->paths}, {"position", self->position_payload()}});
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->dropping = false;
    self->taking_drag = false;
  }
}

// GTK also sends "drag-leave" just before "drag-drop", so a leave is only
// reported once the loop comes round without a drop having followed it.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<WindowWatcher*>(data);
  if (!self->taking_drag) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  self->leave_pending = true;
  // The idle source holds a reference to the window and drops it (its
  // destroy notify) once it has run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer window) -> gboolean {
        WindowWatcher* watcher = watcher_of(window);
        if (watcher && watcher->leave_pending && !watcher->dropping) {
          watcher->leave_pending = false;
          watcher->taking_drag = false;
          watcher->awaiting_paths = false;
          watcher->emit("drag-leave", nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      retain(self->window).release(), g_object_unref);
}

}  // namespace

void refresh_window_themes() {
  glist_ptr windows(gtk_window_list_toplevels());
  for (GList* window = windows.get(); window; window = window->next) {
    if (WindowWatcher* watcher = watcher_of(window->data)) refresh_theme(watcher);
  }
}

void connect_window_events(GtkWindow* window, WebKitWebView* web_view, const std::string& label,
                           WindowEventReport report) {
  auto* watcher = new WindowWatcher{};
  watcher->report = std::move(report);
  watcher->label = label;
  watcher->window = window;
  watcher->web_view = web_view;
  g_object_set_data_full(G_OBJECT(window), kWatcherKey, watcher,
                         [](gpointer data) { delete static_cast<WindowWatcher*>(data); });

  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), watcher);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), watcher);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), watcher);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), watcher);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), watcher);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), watcher);

  GtkSettings* settings = gtk_settings_get_default();
  if (settings) {
    watcher->last_dark = prefers_dark_theme();
    // Disconnected by GLib when the window goes.
    g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), window,
                            GConnectFlags(0));
    g_signal_connect_object(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), window, GConnectFlags(0));
  }

  GtkWidget* view = GTK_WIDGET(web_view);
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_allocate), watcher);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), watcher);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), watcher);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), watcher);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), watcher);
}

}  // namespace quorvin
