// The start-up benchmark's lower limit: the least a WebKitGTK program does
// to show one page. One window of Quorvin's size, one web view, the same
// sandbox and website-data settings as Quorvin's desktop backend, the same
// way of trusting the demo certificate; no bridge, no scripts, no menu.
//
//   minimal-embedder URL CERTIFICATE.pem
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: minimal-embedder URL CERTIFICATE.pem\n");
    return 2;
  }
  gtk_init(&argc, &argv);

  // Website data under the XDG directories, cookies kept in SQLite.
  g_autofree gchar* data_dir = g_build_filename(g_get_user_data_dir(), "minimal-embedder", nullptr);
  g_autofree gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "minimal-embedder", nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  g_autofree gchar* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  g_mkdir_with_parents(data_dir, 0700);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // The demo service's certificate, trusted for its host only.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(argv[2], &error);
  if (!certificate) {
    g_printerr("minimal-embedder: %s\n", error->message);
    return 1;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
