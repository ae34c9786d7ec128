/*
 * Decodes base64 only after the whole text has been checked, so a refused text produces no output.
 * A first pass finds where the symbols end and refuses bad bytes; then length, padding and spare
 * bits are checked in that order. The last loop regroups the 6-bit values into bytes. Empty text
 * passes every check and gives an empty result.
 */
#include "base/base64_decode.h"

#include <array>
#include <string>

namespace quorvin {
namespace {

// Real values run from 0 to 63, so this cannot be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 256> make_symbol_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kSymbolValue = make_symbol_table();

Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return fail("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // The symbols end where padding begins; after the first "=" only "=" may
  // follow, so a stray "=" inside the data is reported where it stands.
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '=') {
      symbols = i;
      for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] != '=') return invalid_symbol(static_cast<unsigned char>(text[j]), j);
      }
      break;
    }
    if (kSymbolValue[byte] == kNotInAlphabet) return invalid_symbol(byte, i);
  }

  const std::size_t leftover = symbols % 4;
  // A lone symbol carries 6 bits, too few for a byte.
  if (leftover == 1) return fail("Invalid input length: " + std::to_string(symbols));
  const std::size_t padding = text.size() - symbols;
  const std::size_t expected_padding = leftover == 0 ? 0 : 4 - leftover;
  if (padding != expected_padding) return fail("Invalid padding");

  if (leftover != 0) {
    // Two symbols carry one byte (4 spare bits), three carry two (2 spare).
    const std::uint8_t spare_mask = leftover == 2 ? 0x0f : 0x03;
    const std::size_t last = symbols - 1;
    const auto byte = static_cast<unsigned char>(text[last]);
    // "QQ==" passes: Q is 16, whose low four bits are zero. "QR==" fails: R is 17, and 17 & 0x0f
    // is 1.
    if ((kSymbolValue[byte] & spare_mask) != 0) {
      return fail("Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(last) + ".");
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Old bits may shift out at the top, since at most the low 12 are still needed. For "TW", 19
    // and 22 give 1238 with 12 bits held; shifting right by 4 yields 77, the letter M.
    accumulator = (accumulator << 6) | kSymbolValue[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace quorvin
