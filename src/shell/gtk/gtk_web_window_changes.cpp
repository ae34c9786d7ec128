// What a page can change in its GtkWebWindow: size limits, cursor, window
// flags, the changes of the `window` commands, browsing data. The page
// gives physical pixels (logical × the window's scale factor); GTK takes
// logical ones. What a page reads is in gtk_web_window_queries.cpp.
#include <algorithm>
#include <climits>

#include "shell/glib_ptr.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/content_area.h"
#include "shell/gtk/gtk_compat.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/image_pixbuf.h"
#include "shell/gtk/wayland.h"
#include "shell/gtk/window_events.h"

namespace quorvin {
namespace {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Physical to logical, never below one pixel for sizes.
int logical(int physical_value, int scale) { return physical_value / scale; }
int logical_extent(int physical_value, int scale) {
  return physical_value == INT_MAX ? G_MAXINT / 2 : std::max(1, physical_value / scale);
}

GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::East:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::West:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

void GtkWebWindow::apply_size_limits() {
  // Limits are the web view's, as the inner size is: the window's hints add
  // what sits around the web view (the menu bar). The web view's size request
  // holds the window's minimum as much as the hints do, so a page's minimum
  // replaces both.
  const LogicalSize chrome = chrome_size(window_, web_view_);
  const PhysicalSize minimum = page_min_size_ ? *page_min_size_ : PhysicalSize{config_min_width_, config_min_height_};
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), minimum.width, minimum.height);
  GdkGeometry hints{};
  int flags = GDK_HINT_MIN_SIZE;
  hints.min_width = minimum.width + chrome.width;
  hints.min_height = minimum.height + chrome.height;
  if (page_max_size_) {
    hints.max_width = std::max(hints.min_width, page_max_size_->width + chrome.width);
    hints.max_height = std::max(hints.min_height, page_max_size_->height + chrome.height);
    flags |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GdkWindowHints(flags));
}

void GtkWebWindow::apply_cursor_style() {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view_);
  if (cursor_sheet_) {
    gtk_compat::remove_style_sheet(content, cursor_sheet_);
    cursor_sheet_ = nullptr;
  }
  const std::string cursor = cursor_hidden_ ? "none" : cursor_name_;
  if (cursor.empty()) return;
  // The web view sets the pointer's shape from the page's style on every
  // move, so the page's own style is where a cursor can be made to hold.
  const std::string css = "*, *::before, *::after { cursor: " + cursor + " !important; }";
  glib_ptr<WebKitUserStyleSheet, webkit_user_style_sheet_unref> sheet(webkit_user_style_sheet_new(
      css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  webkit_user_content_manager_add_style_sheet(content, sheet.get());
  cursor_sheet_ = sheet.get();  // the content manager holds it from now on
}

bool GtkWebWindow::apply_flag(WindowFlag flag, bool value) {
  GtkWidget* widget = GTK_WIDGET(window_);
  const bool wayland = on_wayland(widget);
  switch (flag) {
    case WindowFlag::Maximized:
      value ? gtk_window_maximize(window_) : gtk_window_unmaximize(window_);
      return true;
    case WindowFlag::Minimized:
      value ? gtk_window_iconify(window_) : gtk_window_deiconify(window_);
      return true;
    case WindowFlag::Visible:
      value ? gtk_widget_show(widget) : gtk_widget_hide(widget);
      return true;
    case WindowFlag::Focused:
      if (!value) return false;
      gtk_window_present(window_);
      return true;
    case WindowFlag::Fullscreen:
      value ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
      return true;
    case WindowFlag::Decorated:
      gtk_window_set_decorated(window_, value);
      return true;
    // The compositor alone decides stacking, taskbars and workspaces on
    // Wayland.
    case WindowFlag::AlwaysOnTop:
      if (wayland) return false;
      gtk_window_set_keep_above(window_, value);
      return true;
    case WindowFlag::AlwaysOnBottom:
      if (wayland) return false;
      gtk_window_set_keep_below(window_, value);
      return true;
    case WindowFlag::Resizable:
      gtk_window_set_resizable(window_, value);
      return true;
    case WindowFlag::SkipTaskbar:
      if (wayland) return false;
      gtk_window_set_skip_taskbar_hint(window_, value);
      return true;
    case WindowFlag::Enabled:
      gtk_widget_set_sensitive(widget, value);
      return true;
    case WindowFlag::Closable:
      gtk_window_set_deletable(window_, value);
      return true;
    case WindowFlag::Minimizable:
    case WindowFlag::Maximizable:
      // GTK asks the window manager for no such thing.
      return false;
    case WindowFlag::Focusable:
      gtk_window_set_accept_focus(window_, value);
      gtk_window_set_focus_on_map(window_, value);
      return true;
    case WindowFlag::VisibleOnAllWorkspaces:
      if (wayland) return false;
      value ? gtk_window_stick(window_) : gtk_window_unstick(window_);
      return true;
    case WindowFlag::IgnoreCursorEvents: {
      GdkWindow* surface = gtk_widget_get_window(widget);
      if (!surface) return false;
      // An empty input shape lets every pointer event through to what lies
      // below; no shape gives the window its whole area back.
      cairo_region_t* nothing = value ? cairo_region_create() : nullptr;
      gdk_window_input_shape_combine_region(surface, nothing, 0, 0);
      if (nothing) cairo_region_destroy(nothing);
      return true;
    }
    case WindowFlag::CursorVisible:
      cursor_hidden_ = !value;
      apply_cursor_style();
      return true;
    case WindowFlag::WebviewVisible:
      value ? gtk_widget_show(GTK_WIDGET(web_view_)) : gtk_widget_hide(GTK_WIDGET(web_view_));
      return true;
    case WindowFlag::WebviewFocused:
      if (!value) return false;
      gtk_widget_grab_focus(GTK_WIDGET(web_view_));
      return true;
  }
  return false;
}

bool GtkWebWindow::apply(const WindowChange& change) {
  if (!window_ || !web_view_) return false;
  GtkWidget* widget = GTK_WIDGET(window_);
  const int scale = gtk_widget_get_scale_factor(widget);
  namespace c = window_change;
  return std::visit(
      overloaded{
          [&](const c::Title& title) {
            gtk_window_set_title(window_, title.value.c_str());
            return true;
          },
          [&](const c::InnerSize& size) {
            // The size asked for is the web view's; the window takes the
            // menu bar on top of it.
            const LogicalSize chrome = chrome_size(window_, web_view_);
            gtk_window_resize(window_, logical_extent(size.value.width, scale) + chrome.width,
                              logical_extent(size.value.height, scale) + chrome.height);
            return true;
          },
          [&](const c::MinSize& size) {
            page_min_size_.reset();
            if (size.value) {
              page_min_size_ = PhysicalSize{logical(size.value->width, scale), logical(size.value->height, scale)};
            }
            apply_size_limits();
            return true;
          },
          [&](const c::MaxSize& size) {
            page_max_size_.reset();
            if (size.value) {
              page_max_size_ =
                  PhysicalSize{logical_extent(size.value->width, scale), logical_extent(size.value->height, scale)};
            }
            apply_size_limits();
            return true;
          },
          [&](const c::Position& position) {
            // Only the compositor places windows on Wayland.
            if (on_wayland(widget)) return false;
            gtk_window_move(window_, logical(position.value.x, scale), logical(position.value.y, scale));
            return true;
          },
          [&](const c::Center&) {
            if (on_wayland(widget)) return false;
            GdkWindow* surface = gtk_widget_get_window(widget);
            if (!surface) return false;
            GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), surface);
            if (!monitor) return false;
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            GdkRectangle frame;
            gdk_window_get_frame_extents(surface, &frame);
            gtk_window_move(window_, area.x + (area.width - frame.width) / 2,
                            area.y + (area.height - frame.height) / 2);
            return true;
          },
          [&](const c::Flag& flag) { return apply_flag(flag.flag, flag.value); },
          [&](const c::Theme& theme) {
            GtkSettings* settings = gtk_widget_get_settings(widget);
            if (!settings) return false;
            // GTK's own widgets (the menu bar) follow the page's choice too.
            if (theme.dark) {
              g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(*theme.dark), nullptr);
            } else {
              gtk_compat::follow_system_dark_preference(settings);
            }
            set_theme_override(theme.dark);
            return true;
          },
          [&](const c::CursorPosition& position) {
            GdkWindow* surface = gtk_widget_get_window(widget);
            GdkDevice* pointer = pointer_of(widget);
            // Wayland lets no client move the pointer.
            if (!surface || !pointer || on_wayland(widget)) return false;
            int x = 0;
            int y = 0;
            gdk_window_get_origin(surface, &x, &y);
            // Relative to the client area, which is the web view.
            const LogicalPosition offset = content_offset(window_, web_view_);
            gdk_device_warp(pointer, gtk_widget_get_screen(widget), x + offset.x + logical(position.value.x, scale),
                            y + offset.y + logical(position.value.y, scale));
            return true;
          },
          [&](const c::CursorIcon& icon) {
            cursor_name_ = icon.css_name == "default" ? "" : icon.css_name;
            apply_cursor_style();
            return true;
          },
          [&](const c::StartResizeDragging& drag) {
            GdkDevice* pointer = pointer_of(widget);
            if (!pointer) return false;
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_resize_drag(window_, gdk_edge(drag.edge), GDK_BUTTON_PRIMARY, x, y,
                                         gtk_get_current_event_time());
            return true;
          },
          [&](const c::UserAttention& attention) {
            // The urgency hint is all the desktop offers; both kinds set it.
            gtk_window_set_urgency_hint(window_, attention.critical.has_value());
            return true;
          },
          [&](const c::Destroy&) {
            gtk_widget_destroy(widget);  // may delete this object: nothing follows
            return true;
          },
          [&](const c::Icon& icon) {
            // A copy of the pixels: the page may release its image at once.
            // An image without pixels takes the window's icon away.
            auto pixbuf = pixbuf_from_image(icon.image);
            gtk_window_set_icon(window_, pixbuf.get());
            return true;
          },
          [&](const c::WebviewBackground& background) {
            const auto rgba = background.rgba.value_or(std::array<int, 4>{255, 255, 255, 255});
            const GdkRGBA color{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
            webkit_web_view_set_background_color(web_view_, &color);
            return true;
          },
          [&](const c::ToggleDevtools&) {
            WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
            webkit_settings_set_enable_developer_extras(settings, TRUE);
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(web_view_);
            if (webkit_web_inspector_get_web_view(inspector)) {
              webkit_web_inspector_close(inspector);
            } else {
              webkit_web_inspector_show(inspector);
            }
            return true;
          },
      },
      change);
}

bool GtkWebWindow::clear_browsing_data(std::function<void(Result<void>)> done) {
  if (!web_view_) return false;
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(web_view_);
  if (!data) return false;
  auto* pending = new std::function<void(Result<void>)>(std::move(done));
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user_data) {
        std::unique_ptr<std::function<void(Result<void>)>> finish(
            static_cast<std::function<void(Result<void>)>*>(user_data));
        gerror_ptr error;
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, out_ptr(error));
        if (error) return (*finish)(fail(std::string("clearing browsing data failed: ") + error->message));
        (*finish)(success());
      },
      pending);
  return true;
}

}  // namespace quorvin
