#include "base/system_library.h"

#include <dlfcn.h>

namespace quorvin {
namespace {

// The loader's message for the call that just failed, or `fallback` when it
// gives none.
std::string loader_message(const char* fallback) {
  const char* why = dlerror();
  return why ? why : fallback;
}

}  // namespace

Result<SystemLibrary> SystemLibrary::open(const char* soname, std::string unavailable) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(unavailable + loader_message(soname));
  return SystemLibrary(handle, soname, std::move(unavailable));
}

void* SystemLibrary::symbol(const char* name) {
  if (!missing_.empty()) return nullptr;
  void* found = dlsym(handle_, name);
  if (!found) missing_ = loader_message(soname_);
  return found;
}

Result<void> SystemLibrary::found() const {
  if (!missing_.empty()) return fail(unavailable_ + missing_);
  return success();
}

}  // namespace quorvin
