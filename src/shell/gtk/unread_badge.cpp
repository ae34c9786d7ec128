#include "shell/gtk/unread_badge.h"

#include <string>

#include "shell/glib_ptr.h"
#include "shell/gtk/wayland.h"

namespace quorvin {
namespace {

// A red dot with a white rim in the lower right quarter of the icon.
gobject_ptr<GdkPixbuf> icon_with_dot(GdkPixbuf* icon) {
  auto badged = gobject_ptr<GdkPixbuf>(gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0));
  const int width = gdk_pixbuf_get_width(badged.get());
  const int height = gdk_pixbuf_get_height(badged.get());
  const int stride = gdk_pixbuf_get_rowstride(badged.get());
  guchar* pixels = gdk_pixbuf_get_pixels(badged.get());
  const double radius = width * 0.22;
  const double cx = width - radius - 1;
  const double cy = height - radius - 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      const double distance = dx * dx + dy * dy;
      if (distance > radius * radius) continue;
      const bool rim = distance > (radius - 1.5) * (radius - 1.5);
      guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
      pixel[0] = rim ? 0xFF : 0xE0;
      pixel[1] = rim ? 0xFF : 0x31;
      pixel[2] = rim ? 0xFF : 0x31;
      pixel[3] = 0xFF;
    }
  }
  return badged;
}

void emit_launcher_entry(GtkApplication* application, bool shown) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application));
  if (!bus) return;
  const char* id = g_application_get_application_id(G_APPLICATION(application));
  std::string app_uri = std::string("application://") + (id ? id : "quorvin") + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The protocol knows counts, not labels; "urgent" marks the launcher
  // without showing a number, which is the closest to a plain dot.
  g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(shown));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(FALSE));
  g_dbus_connection_emit_signal(bus, nullptr, "/com/oskvargroup/quorvin/launcher", "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties), nullptr);
}

}  // namespace

void apply_unread_badge(GtkApplication* application, GtkWindow* window, const std::optional<std::string>& text) {
  // Wayland windows have no icons of their own: the launcher entry is all.
  if (window && !on_wayland(GTK_WIDGET(window))) {
    if (text) {
      glist_ptr icons(gtk_window_get_default_icon_list());
      if (icons) {
        auto badged = icon_with_dot(GDK_PIXBUF(icons->data));
        gtk_window_set_icon(window, badged.get());
      }
    } else {
      gtk_window_set_icon(window, nullptr);
    }
  }
  if (application) emit_launcher_entry(application, text.has_value());
}

}  // namespace quorvin
