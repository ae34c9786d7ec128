// Strict base64, checked against libsodium's decoder in its strictest form
// (for ASCII input) and by the round trip: every byte string has exactly one
// accepted text.
#include <sodium.h>

#include "base/base64_decode.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = quorvin::decode_base64(text);
  // libsodium's decoder takes every byte above 0x7F for a symbol of the
  // alphabet; those bytes are outside it, so they must be refused, and
  // libsodium is no judge there.
  for (unsigned char c : text) {
    if (c > 0x7F) {
      FUZZ_CHECK(!ours, std::string(text) + " accepted with a byte outside the alphabet");
      return 0;
    }
  }

  std::vector<unsigned char> theirs(size / 4 * 3 + 3);
  std::size_t theirs_size = 0;
  const char* end = nullptr;
  const bool theirs_ok = sodium_base642bin(theirs.data(), theirs.size(), text.data(), text.size(), nullptr,
                                           &theirs_size, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                         end == text.data() + text.size();
  FUZZ_CHECK(static_cast<bool>(ours) == theirs_ok,
             std::string(text) +
                 (ours ? " accepted, libsodium refuses" : " refused (" + ours.error() + "), libsodium accepts"));
  if (!ours) return 0;
  theirs.resize(theirs_size);
  FUZZ_CHECK(*ours == theirs, std::string(text));

  std::string encoded(sodium_base64_ENCODED_LEN(ours->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), ours->data(), ours->size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  FUZZ_CHECK(encoded == text, std::string(text) + " encodes back as " + encoded);
  return 0;
}
