/*
 * Unwraps two layers of base64 to read a key: the outer one gives the file's text, the one on its
 * second line gives the packed bytes, which are then cut at fixed offsets.
 */
#include "update/signing/minisign_key.h"

#include <algorithm>
#include <string>

#include "base/base64_decode.h"
#include "update/signing/minisign_text.h"

namespace quorvin {

Result<MinisignPublicKey> MinisignPublicKey::from_base64_file(std::string_view base64_file) {
  auto text = TRY(decode_minisign_file(base64_file));

  const auto lines = split_minisign_lines(text);
  if (lines.size() < 2) return fail(std::string(kInvalidMinisignEncoding));
  auto packed = decode_base64(lines[1]);
  // 2 + 8 + 32 bytes; the exact size keeps the three copies below inside the buffer.
  if (!packed || packed->size() != 42) return fail(std::string(kInvalidMinisignEncoding));

  MinisignPublicKey key;
  const auto* bytes = packed->data();
  std::copy_n(bytes, 2, key.algorithm.begin());
  std::copy_n(bytes + 2, 8, key.key_id.begin());
  std::copy_n(bytes + 10, 32, key.ed25519_key.begin());
  if (key.algorithm[0] != 'E' || (key.algorithm[1] != 'd' && key.algorithm[1] != 'D')) {
    return fail(std::string(kUnsupportedSignatureAlgorithm));
  }
  return key;
}

}  // namespace quorvin
