#include "desktop/file_manager_reveal.h"

#include <gio/gio.h>

#include "shell/glib_ptr.h"

namespace quorvin {

Result<std::vector<std::string>> file_urls_for_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> urls;
  for (const auto& path : paths) {
    gchar_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    // One path that cannot be converted fails the whole batch, dropping the URLs gathered so far.
    if (!uri) return fail("Failed to convert path to file:// url");
    urls.emplace_back(uri.get());
  }
  return urls;
}

void reveal_in_file_manager(const std::vector<std::string>& file_urls) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& url : file_urls) g_variant_builder_add(&uris, "s", url.c_str());
  gerror_ptr error;
  gobject_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out_ptr(error)));
  if (!bus) {
    // The g_variant_new call below would consume the builder; this early return skips it, so the
    // builder is freed here.
    g_variant_builder_clear(&uris);
    return;
  }
  // With no callback, the reply or error is discarded.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace quorvin
