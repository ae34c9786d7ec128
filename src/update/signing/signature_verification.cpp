#include "update/signing/signature_verification.h"

#include <sodium.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "update/signing/minisign_key.h"
#include "update/signing/minisign_signature.h"

namespace quorvin {
namespace {

// sodium_init() is idempotent and thread-safe; it only fails when the
// library cannot set itself up at all, in which case no check can pass.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ed25519_holds(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message, std::size_t length,
                   const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.data()) == 0;
}

}  // namespace

namespace {

// The checks after the message is known: the key ids, the signature over
// the message or its digest, the global signature over the signature and
// the trusted comment. `message` gives the package itself (legacy
// signatures) and `digest` its BLAKE2b-512 digest (prehashed ones); only
// the one the signature needs is asked for.
Result<std::string> verify_signed(const std::function<Result<std::string>()>& message,
                                  const std::function<PackageDigest()>& digest, std::string_view signature_base64,
                                  std::string_view pubkey_base64) {
  auto key = TRY(MinisignPublicKey::from_base64_file(pubkey_base64));
  auto signature = TRY(MinisignSignature::from_base64_file(signature_base64));
  if (signature.key_id != key.key_id) return fail(std::string(kSignatureKeyMismatch));

  const auto failed = [] { return fail(std::string(kSignatureVerificationFailed)); };
  if (!sodium_ready()) return failed();

  if (signature.prehashed()) {
    const PackageDigest hashed = digest();
    if (!ed25519_holds(signature.signature, hashed.data(), hashed.size(), key.ed25519_key)) return failed();
  } else {
    auto bytes = TRY(message());
    if (!ed25519_holds(signature.signature, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                       key.ed25519_key)) {
      return failed();
    }
  }

  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_holds(signature.global_signature, global_message.data(), global_message.size(), key.ed25519_key)) {
    return failed();
  }
  return std::move(signature.trusted_comment);
}

}  // namespace

Result<void> verify_package_signature(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                      std::string_view pubkey_base64) {
  TRY(verify_signed([&]() -> Result<std::string> { return std::string(package.begin(), package.end()); },
                    [&] {
                      PackageDigest digest{};
                      crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
                      return digest;
                    },
                    signature_base64, pubkey_base64));
  return success();
}

Result<std::string> verify_package_file(const PackageFile& package, std::string_view signature_base64,
                                        std::string_view pubkey_base64) {
  return verify_signed([&] { return package.read_all(); }, [&] { return package.digest(); }, signature_base64,
                       pubkey_base64);
}

}  // namespace quorvin
