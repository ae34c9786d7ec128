#include "shell/gtk/appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string_view>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's colour-scheme values.
constexpr guint32 kNoPreference = 0;
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;

// Everything here runs on the main thread, so plain statics suffice.
struct Appearance {
  std::function<void()> changed;
  GDBusProxy* portal = nullptr;  // held for the whole process
  guint32 scheme = kNoPreference;
  // Empty while no page has overridden the desktop's preference.
  std::optional<bool> page_choice;
};

Appearance& appearance() {
  static Appearance state;
  return state;
}

void notify() {
  if (appearance().changed) appearance().changed();
}

void set_scheme(GVariant* value) {
  // Read answers a variant inside a variant; ReadOne and SettingChanged
  // answer one level less. Anything but a uint32 states no preference.
  gvariant_ptr unwrapped(g_variant_ref(value));
  // A doubly wrapped 1 is unwrapped twice and a singly wrapped one once; both end as the plain
  // uint32 1. Each pass releases the outer layer after taking the inner one.
  while (unwrapped && g_variant_is_of_type(unwrapped.get(), G_VARIANT_TYPE_VARIANT)) {
    unwrapped = gvariant_ptr(g_variant_get_variant(unwrapped.get()));
  }
  guint32 scheme = kNoPreference;
  if (unwrapped && g_variant_is_of_type(unwrapped.get(), G_VARIANT_TYPE_UINT32)) {
    scheme = g_variant_get_uint32(unwrapped.get());
  }
  // An unknown value such as 7 counts as no preference, so GTK's settings decide.
  if (scheme != kPreferDark && scheme != kPreferLight) scheme = kNoPreference;
  // Listeners hear only of real changes; a repeated read with the same answer stays silent.
  if (scheme == appearance().scheme) return;
  appearance().scheme = scheme;
  notify();
}

void finish_read(GObject* source, GAsyncResult* result, gpointer old_method) {
  gerror_ptr error;
  gvariant_ptr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, out_ptr(error)));
  if (!reply) {
    // Portals before version 2 have Read only.
    if (!old_method && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      g_dbus_proxy_call(G_DBUS_PROXY(source), "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE,
                        -1, nullptr, finish_read, GINT_TO_POINTER(1));
    }
    return;  // no portal, or no such setting: GTK's settings decide
  }
  gvariant_ptr value(g_variant_get_child_value(reply.get(), 0));
  set_scheme(value.get());
}

void read_scheme(GDBusProxy* portal) {
  g_dbus_proxy_call(portal, "ReadOne", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                    finish_read, nullptr);
}

void on_signal(GDBusProxy*, const gchar*, const gchar* signal, GVariant* parameters, gpointer) {
  // The type is checked first because g_variant_get() requires the format to match the value.
  if (std::string_view(signal) != "SettingChanged" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The `&s` strings are borrowed from `parameters` and must not be freed, while `v` yields a new
  // reference, which `held` releases.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  gvariant_ptr held(value);
  if (std::string_view(name_space) == kNamespace && std::string_view(key) == kKey) set_scheme(held.get());
}

// A portal that starts (or restarts) after us is read afresh; one that goes
// leaves GTK's settings to decide.
void on_owner(GObject* proxy, GParamSpec*, gpointer) {
  // The owner is null when nobody holds the portal's bus name, which is how a departed portal is
  // recognised.
  gchar_ptr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(proxy)));
  if (owner) {
    read_scheme(G_DBUS_PROXY(proxy));
  } else if (appearance().scheme != kNoPreference) {
    appearance().scheme = kNoPreference;
    notify();
  }
}

void on_proxy(GObject*, GAsyncResult* result, gpointer) {
  gerror_ptr error;
  GDBusProxy* portal = g_dbus_proxy_new_for_bus_finish(result, out_ptr(error));
  if (!portal) return;  // no session bus: GTK's settings decide
  appearance().portal = portal;
  g_signal_connect(portal, "g-signal", G_CALLBACK(on_signal), nullptr);
  g_signal_connect(portal, "notify::g-name-owner", G_CALLBACK(on_owner), nullptr);
  read_scheme(portal);
}

bool gtk_prefers_dark(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  // g_object_get() returns a copy of the theme name, which `theme_name` frees on every return
  // path.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  gchar_ptr theme_name(theme);
  if (prefer_dark) return true;
  if (!theme_name) return false;
  const std::string_view name(theme_name.get());
  // Without the explicit setting the theme's name decides: "Adwaita-dark" counts as dark,
  // "Adwaita" does not.
  return name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
}

}  // namespace

void watch_desktop_appearance(std::function<void()> changed) {
  appearance().changed = std::move(changed);
  // With the proxy already there, a later call replaces the callback and only reads the scheme
  // again.
  if (appearance().portal) return read_scheme(appearance().portal);
  // Asynchronous, so a slow or missing portal never holds up the start.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kPortalName,
                           kPortalPath, kSettingsInterface, nullptr, on_proxy, nullptr);
}

bool prefers_dark_theme() {
  const Appearance& state = appearance();
  // The page's choice outranks the portal, and the portal outranks GTK: with an override of false,
  // a portal value of 1 still gives a light theme.
  if (state.page_choice) return *state.page_choice;
  if (state.scheme == kPreferDark) return true;
  if (state.scheme == kPreferLight) return false;
  GtkSettings* settings = gtk_settings_get_default();
  return settings && gtk_prefers_dark(settings);
}

void set_theme_override(std::optional<bool> dark) {
  // An empty value drops the override and lets the desktop decide again. Listeners are told even
  // if the resulting theme is the same.
  appearance().page_choice = dark;
  notify();
}

}  // namespace quorvin
