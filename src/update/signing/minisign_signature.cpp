/*
 * Unwraps a signature string into text, picks four lines by position and copies their decoded
 * bytes into fixed-size fields. It only parses: no signature is verified against a key here.
 */
#include "update/signing/minisign_signature.h"

#include <algorithm>

#include "base/base64_decode.h"
#include "update/signing/minisign_text.h"

namespace quorvin {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

}  // namespace

Result<MinisignSignature> MinisignSignature::from_base64_file(std::string_view base64_file) {
  auto text = TRY(decode_minisign_file(base64_file));

  const auto invalid = [] { return fail(std::string(kInvalidMinisignEncoding)); };
  const auto lines = split_minisign_lines(text);
  // Lines after the fourth are ignored.
  if (lines.size() < 4) return invalid();
  auto packed = decode_base64(lines[1]);
  // 2 + 8 + 64 bytes, so the copy from offset 10 ends exactly where the buffer does.
  if (!packed || packed->size() != 74) return invalid();
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return invalid();
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return invalid();

  MinisignSignature signature;
  const auto* bytes = packed->data();
  std::copy_n(bytes, 2, signature.algorithm.begin());
  std::copy_n(bytes + 2, 8, signature.key_id.begin());
  std::copy_n(bytes + 10, 64, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  std::copy_n(global->data(), 64, signature.global_signature.begin());
  // Tested last, so a file that also has a malformed global signature reports the encoding error
  // instead.
  if (signature.algorithm[0] != 'E' || (signature.algorithm[1] != 'd' && signature.algorithm[1] != 'D')) {
    return fail(std::string(kUnsupportedSignatureAlgorithm));
  }
  return signature;
}

}  // namespace quorvin
