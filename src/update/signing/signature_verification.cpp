#include "update/signing/signature_verification.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "update/signing/minisign_key.h"
#include "update/signing/minisign_signature.h"
#include "update/signing/sodium_library.h"

namespace quorvin {
namespace {

bool ed25519_holds(const SodiumLibrary& sodium, const std::array<std::uint8_t, 64>& signature,
                   const std::uint8_t* message, std::size_t length, const std::array<std::uint8_t, 32>& key) {
  return sodium.sign_verify_detached(signature.data(), message, length, key.data()) == 0;
}

}  // namespace

namespace {

// The checks after the message is known: the key ids, the signature over
// the message or its digest, the global signature over the signature and
// the trusted comment. `message` gives the package itself (legacy
// signatures) and `digest` its BLAKE2b-512 digest (prehashed ones); only
// the one the signature needs is asked for.
Result<std::string> verify_signed(const std::function<Result<std::string>()>& message,
                                  const std::function<PackageDigest(const SodiumLibrary&)>& digest,
                                  std::string_view signature_base64, std::string_view pubkey_base64) {
  auto key = TRY(MinisignPublicKey::from_base64_file(pubkey_base64));
  auto signature = TRY(MinisignSignature::from_base64_file(signature_base64));
  if (signature.key_id != key.key_id) return fail(std::string(kSignatureKeyMismatch));

  const auto failed = [] { return fail(std::string(kSignatureVerificationFailed)); };
  // Without the library no check can pass, and the check fails as a bad
  // signature would. A package file is only made once the library has
  // loaded, so a package on disk never meets this.
  auto loaded = sodium_library();
  if (!loaded) return failed();
  const SodiumLibrary& sodium = **loaded;

  if (signature.prehashed()) {
    const PackageDigest hashed = digest(sodium);
    if (!ed25519_holds(sodium, signature.signature, hashed.data(), hashed.size(), key.ed25519_key)) return failed();
  } else {
    auto bytes = TRY(message());
    if (!ed25519_holds(sodium, signature.signature, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                       key.ed25519_key)) {
      return failed();
    }
  }

  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_holds(sodium, signature.global_signature, global_message.data(), global_message.size(),
                     key.ed25519_key)) {
    return failed();
  }
  return std::move(signature.trusted_comment);
}

}  // namespace

Result<void> verify_package_signature(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                      std::string_view pubkey_base64) {
  TRY(verify_signed([&]() -> Result<std::string> { return std::string(package.begin(), package.end()); },
                    [&](const SodiumLibrary& sodium) {
                      PackageDigest digest{};
                      sodium.generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
                      return digest;
                    },
                    signature_base64, pubkey_base64));
  return success();
}

Result<std::string> verify_package_file(const PackageFile& package, std::string_view signature_base64,
                                        std::string_view pubkey_base64) {
  return verify_signed([&] { return package.read_all(); }, [&](const SodiumLibrary&) { return package.digest(); },
                       signature_base64, pubkey_base64);
}

}  // namespace quorvin
