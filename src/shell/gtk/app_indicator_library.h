// The app-indicator library, loaded when the first tray icon is made. Most
// runs show no tray icon, and the library brings four more into the
// process (the menu exporter and its widgets): about 0.4 MiB of a window's
// memory and their share of every start. Its header is compiled in for the
// types; the functions are looked up in the library at run time.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include "base/result.h"

namespace quorvin {

// The library of Debian's libayatana-appindicator3-1, which the -dev
// package the build uses links to. No link names it now, so the Debian
// package names that package as a dependency (tools/make-release).
inline constexpr const char* kAppIndicatorLibrary = "libayatana-appindicator3.so.1";

struct AppIndicatorLibrary {
  decltype(&app_indicator_new_with_path) new_with_path = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_label) set_label = nullptr;
  decltype(&app_indicator_set_icon_theme_path) set_icon_theme_path = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
};

// Main thread. The library's functions, loaded by the first call and kept
// for the run. Fails, every time, with "tray icons are not available: "
// and the loader's message when the library or one of its functions is
// missing.
Result<const AppIndicatorLibrary*> app_indicator_library();

}  // namespace quorvin
