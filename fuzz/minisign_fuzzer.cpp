// Minisign public-key and signature texts (base64 of the whole file, as the
// updater gets them), and verification of a message with them.
// Input: key text \n signature text \n message.
#include "fuzz_check.h"
#include "update/signing/minisign_key.h"
#include "update/signing/minisign_signature.h"
#include "update/signing/minisign_text.h"
#include "update/signing/signature_verification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = quorvin::fuzz::fields(data, size, 3);
  auto key = quorvin::MinisignPublicKey::from_base64_file(f[0]);
  if (key) {
    FUZZ_CHECK(key->algorithm[0] == 'E' && (key->algorithm[1] == 'd' || key->algorithm[1] == 'D'), std::string(f[0]));
  } else {
    FUZZ_CHECK(!key.error().empty(), std::string(f[0]));
  }
  auto signature = quorvin::MinisignSignature::from_base64_file(f[1]);
  if (signature) {
    FUZZ_CHECK(signature->algorithm[0] == 'E' && (signature->algorithm[1] == 'd' || signature->algorithm[1] == 'D'),
               std::string(f[1]));
    FUZZ_CHECK(quorvin::is_well_formed_utf8(signature->trusted_comment), signature->trusted_comment);
  } else {
    FUZZ_CHECK(!signature.error().empty(), std::string(f[1]));
  }
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(f[2].data()), f[2].size());
  auto verified = quorvin::verify_package_signature(message, f[1], f[0]);
  // Nothing verifies unless both texts read as a key and a signature.
  if (verified) FUZZ_CHECK(key && signature, "verified without a key or signature");
  return 0;
}
