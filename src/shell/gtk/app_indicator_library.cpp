#include "shell/gtk/app_indicator_library.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "shell/main_thread.h"

namespace quorvin {
namespace {

template <class Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

Result<AppIndicatorLibrary> load() {
  const auto failure = [] {
    const char* why = dlerror();
    return fail(std::string("tray icons are not available: ") + (why ? why : kAppIndicatorLibrary));
  };
  // Never closed: the indicators it makes live as long as the run may.
  void* library = dlopen(kAppIndicatorLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return failure();
  AppIndicatorLibrary functions;
  if (!look_up(library, "app_indicator_new_with_path", functions.new_with_path) ||
      !look_up(library, "app_indicator_set_status", functions.set_status) ||
      !look_up(library, "app_indicator_set_menu", functions.set_menu) ||
      !look_up(library, "app_indicator_set_title", functions.set_title) ||
      !look_up(library, "app_indicator_set_label", functions.set_label) ||
      !look_up(library, "app_indicator_set_icon_theme_path", functions.set_icon_theme_path) ||
      !look_up(library, "app_indicator_set_icon_full", functions.set_icon_full)) {
    return failure();
  }
  return functions;
}

}  // namespace

Result<const AppIndicatorLibrary*> app_indicator_library() {
  assert_main_thread();
  static const Result<AppIndicatorLibrary> loaded = load();
  if (!loaded) return fail(loaded.error());
  return &loaded.value();
}

}  // namespace quorvin
