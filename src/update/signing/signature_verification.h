// Proof that an update package was signed by the application's maker: a
// minisign signature checked against the compiled-in public key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "update/install/package_file.h"

namespace quorvin {

inline constexpr std::string_view kSignatureKeyMismatch =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kSignatureVerificationFailed = "The signature verification failed";

// Any thread. Verifies `package` against `signature_base64` (base64 of a
// minisign signature file) with `pubkey_base64` (base64 of a minisign
// public-key file). The key is read first, then the signature; then the key
// ids must match, the Ed25519 signature must hold over the package ("Ed")
// or over its BLAKE2b-512 digest ("ED"), and the global signature must hold
// over the signature followed by the trusted comment. Every failure has the
// message of the step that found it (see MinisignPublicKey and
// MinisignSignature for the reading steps).
Result<void> verify_package_signature(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                      std::string_view pubkey_base64);

// Any thread; blocks on reading the file for legacy signatures. The same
// check for a package on disk: a prehashed signature is checked against
// the digest taken while the file was written, so the file is not read
// again; a legacy one needs the whole package in memory. On success
// returns the trusted comment, which the signature vouches for.
Result<std::string> verify_package_file(const PackageFile& package, std::string_view signature_base64,
                                        std::string_view pubkey_base64);

}  // namespace quorvin
