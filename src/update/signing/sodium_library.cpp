#include "update/signing/sodium_library.h"

#include <dlfcn.h>

#include <string>

namespace quorvin {
namespace {

template <class Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

Result<SodiumLibrary> load_sodium_library(const char* soname) {
  const auto failure = [soname] {
    const char* why = dlerror();
    return fail(std::string("libsodium is not available: ") + (why ? why : soname));
  };
  // By its name alone, so that the dynamic loader finds it where it would
  // find a linked library: the privileged step runs as root and must never
  // load one from a directory a user can write. Never closed: the
  // functions it hands out are kept for the run.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return failure();
  using InitFunction = decltype(&sodium_init);
  InitFunction init = nullptr;
  SodiumLibrary functions;
  if (!look_up(library, "sodium_init", init) || !look_up(library, "crypto_generichash", functions.generichash) ||
      !look_up(library, "crypto_generichash_init", functions.generichash_init) ||
      !look_up(library, "crypto_generichash_update", functions.generichash_update) ||
      !look_up(library, "crypto_generichash_final", functions.generichash_final) ||
      !look_up(library, "crypto_sign_verify_detached", functions.sign_verify_detached)) {
    return failure();
  }
  // sodium_init() is idempotent and thread-safe; it only fails when the
  // library cannot set itself up at all, in which case no digest or check
  // can be trusted.
  if (init() < 0) return fail("libsodium did not start");
  return functions;
}

Result<const SodiumLibrary*> sodium_library() {
  static const Result<SodiumLibrary> loaded = load_sodium_library(kSodiumLibrary);
  if (!loaded) return fail(loaded.error());
  return &loaded.value();
}

}  // namespace quorvin
