// A minisign public key, read from the base64 string that carries its
// whole key file (the form the updater's `pubkey` setting takes).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace quorvin {

struct MinisignPublicKey {
  // "Ed" or "ED": which signatures the key was made for; either verifies.
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> ed25519_key{};

  // Any thread. `base64_file` is base64 of a key file: an untrusted comment
  // line, then a line with base64 of algorithm, key id and key (42 bytes).
  // Errors, in the order they are checked: the base64 decoder's message,
  // the undecodable-signature message (not UTF-8), "Invalid encoding in
  // minisign data", "This signature algorithm is not supported by this
  // implementation".
  static Result<MinisignPublicKey> from_base64_file(std::string_view base64_file);
};

}  // namespace quorvin
