// Strict decoding of standard base64 (RFC 4648 alphabet, canonical padding)
// for the texts that carry minisign keys and signatures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvin {

// Any thread. Decodes `text`, which must use the standard alphabet, carry no
// whitespace, be padded with "=" to a multiple of four characters and leave
// the unused bits of its last symbol at zero, so that every byte string has
// exactly one accepted encoding. Errors, where a symbol is shown as its byte
// value in decimal and an offset counts bytes from the start of `text`:
//   "Invalid symbol {}, offset {}."      a byte outside the alphabet, or "="
//                                        followed by anything but "="
//   "Invalid input length: {}"           the symbols before the padding
//                                        number 1 more than a multiple of 4
//   "Invalid last symbol {}, offset {}." the last symbol has bits set that
//                                        fall outside the decoded bytes
//   "Invalid padding"                    padding missing, too short or long
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace quorvin
