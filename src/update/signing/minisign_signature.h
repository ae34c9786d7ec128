// A minisign signature, read from the base64 string that carries its whole
// signature file (the form a release manifest's `signature` takes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

struct MinisignSignature {
  // "Ed": signs the message itself; "ED": signs its BLAKE2b-512 digest.
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  // The third line without its "trusted comment: " prefix; signed, with
  // the signature, by the global signature. Its content is not interpreted.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  // Any thread.
  bool prehashed() const { return algorithm[1] == 'D'; }

  // Any thread. `base64_file` is base64 of a signature file of four lines:
  // untrusted comment; base64 of algorithm, key id and signature (74
  // bytes); "trusted comment: " and the comment; base64 of the global
  // signature (64 bytes). Errors, in the order they are checked: the base64
  // decoder's message, the undecodable-signature message (not UTF-8),
  // "Invalid encoding in minisign data" (a missing line, bad base64, a wrong
  // length or a missing prefix), "This signature algorithm is not supported
  // by this implementation".
  static Result<MinisignSignature> from_base64_file(std::string_view base64_file);
};

}  // namespace quorvin
