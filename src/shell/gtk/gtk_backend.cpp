#include "shell/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "base/ascii.h"
#include "config/main_window_label.h"
#include "shell/glib_ptr.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/gtk_menu_bar.h"
#include "shell/gtk/gtk_tray_icon.h"
#include "shell/gtk/gtk_web_window.h"
#include "shell/gtk/image_pixbuf.h"
#include "shell/gtk/page_messages.h"
#include "shell/gtk/page_script_sender.h"
#include "shell/gtk/webdriver_session.h"
#include "shell/main_thread.h"

namespace quorvin {
namespace {

class GtkBackend : public Backend {
 public:
  explicit GtkBackend(GtkBackendOptions options) : options_(std::move(options)) {
    application_ =
        gobject_ptr<GtkApplication>(gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN));
    g_signal_connect(application_.get(), "startup", G_CALLBACK(handle_startup), this);
    g_signal_connect(application_.get(), "activate", G_CALLBACK(handle_activate), this);
    g_signal_connect(application_.get(), "open", G_CALLBACK(handle_open), this);
  }

  ~GtkBackend() override { g_signal_handlers_disconnect_by_data(application_.get(), this); }

  int run(BackendEvents events) override {
    events_ = std::move(events);
    // Only URL-shaped arguments reach GApplication: they are the launch URLs,
    // forwarded to the running instance when there is one. Anything else is
    // ignored rather than parsed as an option or a file.
    std::vector<std::string> args{"quorvin"};
    for (const auto& argument : options_.launch_arguments) {
      if (g_uri_peek_scheme(argument.c_str())) args.push_back(argument);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);
    register_with_session_manager_if_present();
    if (options_.automation && !register_as_the_running_instance()) return 1;
    const std::vector<guint> signal_sources = watch_termination_signals();
    int status = g_application_run(G_APPLICATION(application_.get()), static_cast<int>(args.size()), argv.data());
    // The loop can also stop without our asking: GTK quits the application
    // itself when the session manager ends the session. That end takes the
    // same orderly path as Quit, only after the fact: the exit events still
    // reach the plugins before the web processes are told to go.
    if (started_ && !exit_code_ && events_.quit_requested) events_.quit_requested();
    shut_down_web_processes();
    // GTK answers the session manager's EndSession and quits at once; the
    // answer must leave before the process does, or the session manager
    // waits for it until its own timeout.
    // GApplication has let go of the connection by now; the process's shared
    // one is the same connection.
    if (started_) {
      auto bus = gobject_ptr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    }
    for (guint source : signal_sources) g_source_remove(source);
    return exit_code_ ? *exit_code_ : status;
  }

  void post(std::function<void()> task) override {
    auto* heap_task = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void quit(int exit_code) override {
    exit_code_ = exit_code;
    g_application_quit(G_APPLICATION(application_.get()));
  }

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) override {
    if (!started_) return fail("windows can only be created once the application has started");
    std::string label = config.label;
    GtkWindowReports reports;
    reports.destroyed = [this, label] {
      live_windows_.erase(label);
      window_menus_.erase(label);
      events_.window_destroyed(label);
    };
    reports.event = [this](const std::string& window_label, const std::string& name, const nlohmann::json& payload) {
      if (events_.window_event) events_.window_event(window_label, name, payload);
    };
    reports.menu = menu_reports();
    auto window = std::make_unique<GtkWebWindow>(application_.get(), web_context(), config, page_integration_,
                                                 std::move(reports), app_menu_);
    live_windows_[label] = window.get();
    return std::unique_ptr<NativeWindow>(std::move(window));
  }

  void set_app_menu(const Menu& menu) override {
    app_menu_ = menu;
    for (auto& [label, window] : live_windows_) {
      if (!window_menus_.contains(label)) window->set_menu(menu);
    }
  }

  void set_window_menu(const std::string& label, const std::optional<Menu>& menu) override {
    auto window = live_windows_.find(label);
    if (window == live_windows_.end()) return;
    if (menu) {
      window_menus_[label] = *menu;
    } else {
      window_menus_.erase(label);
    }
    if (menu || app_menu_) window->second->set_menu(menu ? *menu : *app_menu_);
  }

  void popup_menu(const std::string& label, const Menu& menu, const std::optional<MenuPosition>& at) override {
    auto window = live_windows_.find(label);
    if (window == live_windows_.end() || !window->second->gtk_window()) return;
    popup_gtk_menu(menu, window->second->gtk_window(), window->second->web_view(), at, menu_reports());
  }

  Result<std::unique_ptr<TrayIcon>> create_tray_icon(const TrayIconOptions& options,
                                                     TrayIconCallbacks callbacks) override {
    if (!started_) return fail("tray icons can only be created once the application has started");
    return make_gtk_tray_icon(options, std::move(callbacks), {options_.application_id, [this] {
                                                                if (events_.quit_requested) events_.quit_requested();
                                                              }});
  }

 private:
  // What the items of every window's menus report: Quit, and the page's own
  // items by window label and id.
  MenuReports menu_reports() {
    MenuReports reports;
    reports.quit = [this] {
      if (events_.quit_requested) events_.quit_requested();
    };
    reports.item_activated = [this](const std::string& label, const std::string& item_id) {
      if (events_.menu_item_activated) events_.menu_item_activated(label, item_id);
    };
    return reports;
  }

  static void handle_startup(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->started_ = true;
    self->install_default_icon();
    watch_desktop_appearance(refresh_window_themes);
    self->events_.ready();
  }

  // The first activation is the launch itself; later ones come from the
  // program being started again without URLs, which creates, shows and
  // restores nothing.
  static void handle_activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (!self->activated_once_) {
      self->activated_once_ = true;
      return;
    }
    self->events_.reopen();
  }

  static void handle_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
      gchar_ptr uri(g_file_get_uri(files[i]));
      if (uri) urls.emplace_back(uri.get());
    }
    self->activated_once_ = true;
    self->events_.opened(std::move(urls));
  }

  // SIGTERM (the system or a service manager asking), SIGINT (Ctrl-C in a
  // terminal) and SIGHUP (the terminal or session going away) end the run
  // the way Quit does. Left to their default action they would kill the
  // process on the spot: no exit events, and the web and network processes
  // orphaned with whatever the page wrote last still in flight. The handler
  // stays in place while the orderly end runs, so a second signal cannot
  // cut it short; a stuck process is still ended by SIGKILL.
  std::vector<guint> watch_termination_signals() {
    std::vector<guint> sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      sources.push_back(g_unix_signal_add(
          signal_number,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkBackend*>(data);
            if (self->started_ && self->events_.quit_requested) {
              self->events_.quit_requested();
            } else {
              // Nothing has started yet, so there is nothing to end in order.
              self->exit_code_ = 0;
              g_application_quit(G_APPLICATION(self->application_.get()));
            }
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    return sources;
  }

  // A session manager on the bus asks its registered clients before the
  // session ends (logout, shutdown) and tells them when it does; GTK then
  // quits the application, which run() turns into the orderly end. Without
  // one on the bus (most test runs, desktops with other session managers)
  // asking GTK to register would only print a warning at every start.
  void register_with_session_manager_if_present() {
    // The process's shared session connection, which GApplication uses too.
    auto own_bus = gobject_ptr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    GDBusConnection* bus = own_bus.get();
    if (!bus) return;
    // The two session managers GTK knows how to register with.
    for (const char* name : {"org.gnome.SessionManager", "org.xfce.SessionManager"}) {
      gvariant_ptr reply(g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
      if (!reply) continue;
      gboolean has_owner = FALSE;
      g_variant_get(reply.get(), "(b)", &has_owner);
      if (has_owner) {
        g_object_set(application_.get(), "register-session", TRUE, nullptr);
        return;
      }
    }
  }

  // A driven run must be the instance that launch URLs reach. Were another
  // Quorvin already running on this session bus, GApplication would hand it
  // the launch and end this process, and the driver would wait for a
  // browser that never answers.
  bool register_as_the_running_instance() {
    gerror_ptr error;
    const bool registered = g_application_register(G_APPLICATION(application_.get()), nullptr, out_ptr(error));
    if (!registered) {
      std::fprintf(stderr, "Quorvin: cannot start the automation session: %s\n", error ? error->message : "");
      return false;
    }
    if (g_application_get_is_remote(G_APPLICATION(application_.get()))) {
      std::fprintf(stderr,
                   "Quorvin: cannot start the automation session: another Quorvin is running on this session bus; "
                   "quit it, or run the test in a session bus of its own (dbus-run-session)\n");
      return false;
    }
    return true;
  }

  void install_default_icon() {
    if (auto pixbuf = pixbuf_from_image(options_.default_icon)) gtk_window_set_default_icon(pixbuf.get());
  }

  WebKitWebContext* web_context() {
    if (web_context_) return web_context_.get();
    // Website data lives under the XDG data and cache directories named by
    // the bundle identifier, so sign-in state survives restarts. A driven
    // run keeps its own in a scratch directory: a test never sees or changes
    // the user's cookies.
    gchar_ptr data_dir(options_.automation
                           ? g_build_filename(options_.automation->profile_dir.c_str(), "data", nullptr)
                           : g_build_filename(g_get_user_data_dir(), options_.application_id.c_str(), nullptr));
    gchar_ptr cache_dir(options_.automation
                            ? g_build_filename(options_.automation->profile_dir.c_str(), "cache", nullptr)
                            : g_build_filename(g_get_user_cache_dir(), options_.application_id.c_str(), nullptr));
    auto manager = gobject_ptr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    web_context_ = gobject_ptr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Remote content runs in the web process sandbox.
    webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
    // The shell's scripts reach pages through its extension in the web
    // process; without it they go through the web view, which works, at the
    // cost of a script engine in this process.
    if (auto directory = page_extension_directory()) {
      use_page_extension(web_context_.get(), *directory);
    } else {
      std::fprintf(stderr, "Quorvin: %s is missing beside the executable, in web-extensions/; running without it\n",
                   page_messages::kModuleFileName);
      std::fflush(stderr);
    }
#if QUORVIN_AUTOMATION
    // The only place automation is turned on, and only in a build
    // configured for it; the main window is what the driver drives.
    if (options_.automation) {
      let_webdriver_drive(web_context_.get(), {"Quorvin", options_.automation->version, [this]() -> WebKitWebView* {
                                                 auto window = live_windows_.find(kMainWindowLabel);
                                                 return window == live_windows_.end() ? nullptr
                                                                                      : window->second->web_view();
                                               }});
    }
#endif

    // WebKitGTK keeps cookies in memory unless told where to store them.
    gchar_ptr cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    g_mkdir_with_parents(data_dir.get(), 0700);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    if (page_integration_) {
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
      for (const auto& scheme : page_integration_->uri_schemes()) {
        webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), handle_scheme_request, this,
                                               nullptr);
        // An https page may only fetch schemes that count as secure.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      }
    }

    if (options_.trusted_certificate_pem) {
      gerror_ptr error;
      auto certificate = gobject_ptr<GTlsCertificate>(
          g_tls_certificate_new_from_pem(options_.trusted_certificate_pem->c_str(), -1, out_ptr(error)));
      for (const auto& host : options_.trusted_hosts) {
        if (certificate) {
          webkit_web_context_allow_tls_certificate_for_host(web_context_.get(), certificate.get(), host.c_str());
        }
      }
    }
    return web_context_.get();
  }

  static void handle_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    SchemeRequest incoming;
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
      incoming.webview_label = web_view_label(view);
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method ? method : "GET";
    incoming.uri = webkit_uri_scheme_request_get_uri(request);
    incoming.path = webkit_uri_scheme_request_get_path(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            static_cast<std::map<std::string, std::string>*>(out)->insert_or_assign(ascii_lowercase(name), value);
          },
          &incoming.headers);
    }
    // The body is read only if the integration asks, once the headers have
    // passed its checks. It asks, if at all, while it handles the request
    // below, when `request` is certainly alive.
    incoming.read_body = [request](SchemeRequest& into) { read_scheme_request_body(request, into); };

    // The responder carries a reference to the request, released there once
    // the answer has gone out (a request is answered once).
    WebKitURISchemeRequest* held = retain(request).release();
    Backend* backend = self;
    SchemeResponder respond = [held, backend](SchemeResponse response) {
      // An answer given on the main thread (most commands answer at once)
      // finishes the request now rather than one main-loop turn later.
      if (is_main_thread())
        return finish_scheme_request(gobject_ptr<WebKitURISchemeRequest>(held), std::move(response));
      backend->post([held, response = std::move(response)]() mutable {
        finish_scheme_request(gobject_ptr<WebKitURISchemeRequest>(held), std::move(response));
      });
    };
    self->page_integration_->handle_scheme_request(std::move(incoming), std::move(respond));
  }

  // Main thread. Reads the body of `request` into `into`, up to the limit.
  static void read_scheme_request_body(WebKitURISchemeRequest* request, SchemeRequest& into) {
    gobject_ptr<GInputStream> body{webkit_uri_scheme_request_get_http_body(request)};
    if (!body) return;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
      gssize got = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
      if (got <= 0) break;
      // Reading stops at the limit; what a page sent beyond it is never
      // held in memory.
      if (into.body.size() + static_cast<std::size_t>(got) > kMaxSchemeRequestBody) {
        into.body_too_large = true;
        break;
      }
      into.body.insert(into.body.end(), chunk, chunk + got);
    }
  }

  static void finish_scheme_request(gobject_ptr<WebKitURISchemeRequest> request, SchemeResponse response) {
    // The stream takes the body's bytes over rather than a copy of them.
    const auto length = static_cast<gint64>(response.body.size());
    auto* owned = new std::vector<std::uint8_t>(std::move(response.body));
    gbytes_ptr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
        owned));
    auto stream = gobject_ptr<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get()));
    bytes.reset();  // the stream holds the bytes now
    auto reply = gobject_ptr<WebKitURISchemeResponse>(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
      }
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request.get(), reply.get());
  }

  // Lets the web and network processes end on their own terms, so that
  // storage written just before quitting reaches the disk.
  void shut_down_web_processes() {
    web_context_.reset();
    GMainContext* context = g_main_context_default();
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
  }

  GtkBackendOptions options_;
  BackendEvents events_;
  gobject_ptr<GtkApplication> application_;
  gobject_ptr<WebKitWebContext> web_context_;
  std::optional<Menu> app_menu_;
  // Windows GTK has not destroyed yet, for menu replacement. Entries leave
  // when GTK destroys the window; the application drops its windows only
  // after the loop has ended, when no menu can change any more.
  std::map<std::string, GtkWebWindow*> live_windows_;
  // The windows that show a menu of their own in place of the application's.
  std::map<std::string, Menu> window_menus_;
  bool started_ = false;
  bool activated_once_ = false;
  std::optional<int> exit_code_;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options) {
  return std::make_unique<GtkBackend>(std::move(options));
}

}  // namespace quorvin
