#include "desktop/file_manager_reveal.h"

#include <gio/gio.h>

namespace quorvin {

Result<std::vector<std::string>> file_urls_for_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> urls;
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return fail("Failed to convert path to file:// url");
    urls.emplace_back(uri);
    g_free(uri);
  }
  return urls;
}

void reveal_in_file_manager(const std::vector<std::string>& file_urls) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& url : file_urls) g_variant_builder_add(&uris, "s", url.c_str());
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_variant_builder_clear(&uris);
    g_error_free(error);
    return;
  }
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace quorvin
