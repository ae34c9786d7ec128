// Z85, the base-85 text encoding of ZeroMQ (RFC 32): four bytes, read
// big-endian, become five printable characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// Any thread. Returns nothing when the input length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Any thread. Returns nothing when the length is not a multiple of 5 or a
// character lies outside the alphabet.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace quorvin
