#include "update/signing/sodium_library.h"

#include "base/system_library.h"

namespace quorvin {

Result<SodiumLibrary> load_sodium_library(const char* soname) {
  auto library = TRY(SystemLibrary::open(soname, "libsodium is not available: "));
  decltype(&sodium_init) init = nullptr;
  SodiumLibrary functions;
  library.look_up("sodium_init", init)
      .look_up("crypto_generichash", functions.generichash)
      .look_up("crypto_generichash_init", functions.generichash_init)
      .look_up("crypto_generichash_update", functions.generichash_update)
      .look_up("crypto_generichash_final", functions.generichash_final)
      .look_up("crypto_sign_verify_detached", functions.sign_verify_detached);
  TRY(library.found());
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
