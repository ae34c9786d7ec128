// libsodium, loaded when the first update package is hashed or checked.
// Only the update check's child process and the install steps hash or
// check packages; linked, the library would be mapped in the window's
// process on every start. Its header is compiled in for the types; the
// functions are looked up in the library at run time.
#pragma once

#include <sodium.h>

#include "base/result.h"

namespace quorvin {

// The library of Debian's libsodium23, which the -dev package the build
// uses links to. No link names it now, so the Debian package names that
// package as a dependency (tools/make-release).
inline constexpr const char* kSodiumLibrary = "libsodium.so.23";

struct SodiumLibrary {
  decltype(&crypto_generichash) generichash = nullptr;
  decltype(&crypto_generichash_init) generichash_init = nullptr;
  decltype(&crypto_generichash_update) generichash_update = nullptr;
  decltype(&crypto_generichash_final) generichash_final = nullptr;
  decltype(&crypto_sign_verify_detached) sign_verify_detached = nullptr;
};

// Any thread. The library's functions, loaded and started (sodium_init)
// by the first call and kept for the run. Fails, every time, with
// "libsodium is not available: " and the loader's message when the library
// or one of its functions is missing, and with "libsodium did not start"
// when it cannot set itself up.
Result<const SodiumLibrary*> sodium_library();

// Any thread. The same from the library `soname`, loaded anew by each
// call: what sodium_library() does once, for tests of a missing library.
Result<SodiumLibrary> load_sodium_library(const char* soname);

}  // namespace quorvin
