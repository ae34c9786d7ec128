#include "shell/gtk/gtk_tray_icon.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "shell/glib_ptr.h"
#include "shell/gtk/app_indicator_library.h"
#include "shell/gtk/gtk_tray_menu.h"
#include "shell/gtk/image_pixbuf.h"

namespace quorvin {
namespace {

// A directory of our own for icon files, made fresh inside a base directory
// and removed with everything we wrote into it.
class IconDirectory {
 public:
  static Result<std::unique_ptr<IconDirectory>> create(const std::string& base) {
    if (g_mkdir_with_parents(base.c_str(), 0700) != 0) {
      return fail("failed to create the tray icon directory `" + base + "`: " + std::strerror(errno));
    }
    gchar_ptr pattern(g_build_filename(base.c_str(), "tray-icon-XXXXXX", nullptr));
    if (!g_mkdtemp_full(pattern.get(), 0700)) {
      return fail("failed to create the tray icon directory `" + base + "`: " + std::strerror(errno));
    }
    return std::unique_ptr<IconDirectory>(new IconDirectory(pattern.get()));
  }

  ~IconDirectory() {
    for (const auto& file : files_) g_unlink(file.c_str());
    g_rmdir(path_.c_str());
  }

  const std::string& path() const { return path_; }

  // A PNG file of `image` under a name never used before in this directory:
  // hosts cache icons by name, so a changed icon needs a new one.
  Result<std::string> write(const Image& image) {
    auto pixbuf = pixbuf_from_image(image);
    if (!pixbuf) return fail("the tray icon has no pixels");
    const std::string name = "icon-" + std::to_string(++written_) + ".png";
    gchar_ptr file(g_build_filename(path_.c_str(), name.c_str(), nullptr));
    gerror_ptr error;
    if (!gdk_pixbuf_save(pixbuf.get(), file.get(), "png", out_ptr(error), nullptr)) {
      return fail("failed to write the tray icon `" + std::string(file.get()) + "`: " + error->message);
    }
    files_.push_back(file.get());
    return std::string(file.get());
  }

  // Removes a file written here once the host no longer needs it.
  void remove(const std::string& file) {
    std::erase(files_, file);
    g_unlink(file.c_str());
  }

 private:
  explicit IconDirectory(std::string path) : path_(std::move(path)) {}

  std::string path_;
  std::vector<std::string> files_;
  unsigned written_ = 0;
};

// The name a tray host (a StatusNotifier watcher) owns on the session bus.
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";

// Whether a tray host owns its name on the session bus or the bus can start
// one. No bus at all counts as no host.
bool tray_host_available() {
  gerror_ptr error;
  auto bus = gobject_ptr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out_ptr(error)));
  if (!bus) return false;
  auto ask = [&](const char* method, GVariant* parameters, const char* reply_type) {
    gerror_ptr ignored;
    gvariant_ptr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters,
        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out_ptr(ignored)));
    return reply;
  };
  if (gvariant_ptr owned = ask("NameHasOwner", g_variant_new("(s)", kTrayHostName), "(b)")) {
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) return true;
  }
  bool startable = false;
  if (gvariant_ptr names = ask("ListActivatableNames", nullptr, "(as)")) {
    GVariantIter* raw_iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names.get(), "(as)", &raw_iter);
    glib_ptr<GVariantIter, g_variant_iter_free> iter(raw_iter);
    while (!startable && g_variant_iter_next(iter.get(), "&s", &name)) startable = g_strcmp0(name, kTrayHostName) == 0;
  }
  return startable;
}

// Without a host an icon is made but nobody shows it, and the page is not
// told (a host may come later): the user learns why from one line per run,
// written when the first icon finds none.
void report_missing_tray_host() {
  static bool reported = false;  // main thread only
  if (reported || tray_host_available()) return;
  reported = true;
  std::fputs(
      "[tray] no tray host is running (D-Bus name org.kde.StatusNotifierWatcher; on GNOME, Debian package "
      "gnome-shell-extension-appindicator): tray icons cannot be shown\n",
      stderr);
  std::fflush(stderr);
}

std::string default_icon_base(const std::string& application_id) {
  // GLib answers the user cache dir when $XDG_RUNTIME_DIR is unset.
  gchar_ptr base(g_build_filename(g_get_user_runtime_dir(), application_id.c_str(), nullptr));
  return base.get();
}

class GtkTrayIcon : public TrayIcon {
 public:
  GtkTrayIcon(TrayIconCallbacks callbacks, GtkTrayEnvironment environment)
      : callbacks_(std::move(callbacks)), environment_(std::move(environment)) {}

  ~GtkTrayIcon() override {
    if (indicator_) indicators_->set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    // The indicator lets go of its item on the bus when its last reference
    // goes; the menu's own window goes with gtk_widget_destroy.
    indicator_.reset();
    destroy_menu();
  }

  Result<void> start(const TrayIconOptions& options) {
    indicators_ = TRY(app_indicator_library());
    auto directory =
        IconDirectory::create(options.temp_dir_path.value_or(default_icon_base(environment_.application_id)));
    if (!directory) return std::move(directory).take_error();
    directory_ = std::move(directory).value();
    tooltip_ = options.tooltip;
    std::string icon_file;
    if (options.icon) {
      icon_file = TRY(directory_->write(*options.icon));
      current_icon_ = options.icon;
      current_file_ = icon_file;
    }
    indicator_ = gobject_ptr<AppIndicator>(indicators_->new_with_path(
        options.id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, directory_->path().c_str()));
    apply_icon();
    set_title(options.title);
    // AppIndicator items have a menu from the start; hosts show nothing for
    // an item whose menu path leads nowhere.
    set_menu(options.menu);
    indicators_->set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return success();
  }

  Result<void> set_icon(const std::optional<Image>& icon) override {
    std::string file;
    if (icon) {
      file = TRY(directory_->write(*icon));
    }
    const std::string previous = std::exchange(current_file_, file);
    current_icon_ = icon;
    apply_icon();
    if (!previous.empty()) directory_->remove(previous);
    return success();
  }

  void set_menu(const std::optional<Menu>& menu) override {
    gobject_ptr<GtkWidget> previous = std::move(menu_);
    TrayMenuActions actions;
    actions.item_activated = [callbacks = callbacks_](const std::string& id) {
      if (callbacks.menu_item_activated) callbacks.menu_item_activated(id);
    };
    actions.quit = environment_.quit;
    menu_ = build_gtk_tray_menu(menu.value_or(Menu{}), std::move(actions));
    indicators_->set_menu(indicator_.get(), GTK_MENU(menu_.get()));
    if (previous) gtk_widget_destroy(previous.get());
  }

  void set_tooltip(const std::optional<std::string>& tooltip) override {
    tooltip_ = tooltip;
    apply_icon();
  }

  void set_title(const std::optional<std::string>& title) override {
    const std::string text = title.value_or("");
    indicators_->set_title(indicator_.get(), text.c_str());
    // The label is what hosts show beside the icon, where other desktops
    // show a tray icon's title.
    indicators_->set_label(indicator_.get(), text.c_str(), text.c_str());
  }

  void set_visible(bool visible) override {
    indicators_->set_status(indicator_.get(), visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }

  Result<void> set_temp_dir_path(const std::optional<std::string>& path) override {
    auto directory = TRY(IconDirectory::create(path.value_or(default_icon_base(environment_.application_id))));
    std::string file;
    if (current_icon_) {
      file = TRY(directory->write(*current_icon_));
    }
    // The old directory (and the file the host showed) goes only once the
    // item names the new one.
    auto previous = std::exchange(directory_, std::move(directory));
    current_file_ = file;
    indicators_->set_icon_theme_path(indicator_.get(), directory_->path().c_str());
    apply_icon();
    return success();
  }

 private:
  void apply_icon() {
    const std::string description = tooltip_.value_or("");
    indicators_->set_icon_full(indicator_.get(), current_file_.c_str(), description.c_str());
  }

  void destroy_menu() {
    if (!menu_) return;
    gtk_widget_destroy(menu_.get());
    menu_.reset();
  }

  TrayIconCallbacks callbacks_;
  GtkTrayEnvironment environment_;
  const AppIndicatorLibrary* indicators_ = nullptr;  // set by start()
  std::unique_ptr<IconDirectory> directory_;
  gobject_ptr<AppIndicator> indicator_;
  gobject_ptr<GtkWidget> menu_;  // destroyed with gtk_widget_destroy before it is let go
  std::optional<Image> current_icon_;
  std::string current_file_;  // empty: no icon
  std::optional<std::string> tooltip_;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> make_gtk_tray_icon(const TrayIconOptions& options, TrayIconCallbacks callbacks,
                                                     GtkTrayEnvironment environment) {
  auto icon = std::make_unique<GtkTrayIcon>(std::move(callbacks), std::move(environment));
  TRY(icon->start(options));
  report_missing_tray_host();
  return std::unique_ptr<TrayIcon>(std::move(icon));
}

}  // namespace quorvin
