/*
 * Encoding and decoding both go through the text once, byte by byte, into a separate string;
 * encoding asks the header's per-set table about each byte and decoding needs no set.
 */
#include "base/url/percent_encoding.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace quorvin {

void append_percent_escaped(std::string& out, unsigned char byte) {
  out.push_back('%');
  // High four bits first: 0x2F gives 2 and 15, so "%2F".
  out.push_back(kUpperHexDigits[byte >> 4]);
  out.push_back(kUpperHexDigits[byte & 0xF]);
}

void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set, bool space_as_plus) {
  // Well-formed input (the usual case) is encoded byte by byte; anything
  // else is first repaired so that the output is always valid.
  std::string repaired;
  if (!is_valid_utf8(input)) {
    repaired = repair_utf8(input);
    // `input` now views `repaired`, which therefore has to outlive this block.
    input = repaired;
  }
  for (char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    // Tested before the set, so a space becomes "+" under any set; a literal "+" stays distinct
    // only if the set encodes it.
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else if (in_percent_encode_set(byte, set)) {
      append_percent_escaped(out, byte);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_digit_value(input[i + 1]) >= 0 &&
        hex_digit_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2])));
      // With the loop's own step this passes the whole escape, so decoded output is never decoded
      // again: "%2541" gives "%41".
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace quorvin
