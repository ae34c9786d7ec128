/*
 * Converts between UTF-8 and UTF-32 and checks or repairs UTF-8 text. next_code_point does all
 * decoding and turns malformed input into U+FFFD instead of failing; the decoding, checking and
 * repairing functions loop over it, and append_utf8 is its counterpart for output.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvin {

// Needs pos < text.size(). Advances pos by at least one byte, which is what ends the callers'
// loops.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could only begin overlong forms, and leads above F4 would exceed U+10FFFF, so they
  // fall to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacementCharacter;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < length; ++k, ++i) {
    // For E2 82 41 this stops at 41, and the next call returns "A".
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) {
      // A truncated sequence counts as one error; resume at the byte that
      // broke it, as decoders in browsers do.
      pos = i;
      return kReplacementCharacter;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  pos = i;
  // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementCharacter;
  return cp;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each code point uses at least one byte, so this is always enough.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

// U+20AC becomes E2 82 AC. The value is not checked, so cp must not exceed 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII, the usual case, eight bytes at a time.
    if (std::uint64_t word; text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // The mask tests the top bit of all eight bytes; one set bit sends the loop to the bytewise
      // path.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (next_code_point(text, pos) == kReplacementCharacter) {
      // A literal U+FFFD (EF BF BD) is valid; anything else that decoded to it is not.
      if (!(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) return false;
    }
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // A replacement takes three bytes, so the output can outgrow the input.
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
  return out;
}

}  // namespace quorvin
