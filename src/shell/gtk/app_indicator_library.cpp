/*
 * Fills a table of function pointers from the shared library on first use and hands out the same
 * table from then on.
 */
#include "shell/gtk/app_indicator_library.h"

#include "base/system_library.h"
#include "shell/main_thread.h"

namespace quorvin {
namespace {

Result<AppIndicatorLibrary> load() {
  // Never closed: the indicators it makes live as long as the run may.
  auto library = TRY(SystemLibrary::open(kAppIndicatorLibrary, "tray icons are not available: "));
  AppIndicatorLibrary functions;
  library.look_up("app_indicator_new_with_path", functions.new_with_path)
      .look_up("app_indicator_set_status", functions.set_status)
      .look_up("app_indicator_set_menu", functions.set_menu)
      .look_up("app_indicator_set_title", functions.set_title)
      .look_up("app_indicator_set_label", functions.set_label)
      .look_up("app_indicator_set_icon_theme_path", functions.set_icon_theme_path)
      .look_up("app_indicator_set_icon_full", functions.set_icon_full);
  // Checked once for the whole chain, so a table with a null entry never gets out.
  TRY(library.found());
  return functions;
}

}  // namespace

Result<const AppIndicatorLibrary*> app_indicator_library() {
  assert_main_thread();
  // A failure is kept too: the library is not tried again in this run.
  static const Result<AppIndicatorLibrary> loaded = load();
  if (!loaded) return fail(loaded.error());
  // Points into the static, so callers must not free it.
  return &loaded.value();
}

}  // namespace quorvin
