/*
 * Takes a minisign string from base64 to lines: the bytes are decoded, accepted only as
 * well-formed UTF-8, and then split into views. The views point into the caller's text, which must
 * outlive them and stay unchanged.
 */
#include "update/signing/minisign_text.h"

#include "base/base64_decode.h"

namespace quorvin {

std::string undecodable_signature_message(std::string_view input) {
  std::string message = "The signature `";
  message += input;
  message +=
      "` could not be decoded. Check that it is a valid base64 string: it must be the contents "
      "of the .minisig file that the release tool produced, given as a string, not a path to it.";
  return message;
}

Result<std::string> decode_minisign_file(std::string_view input) {
  auto bytes = TRY(decode_base64(input));
  std::string text(bytes.begin(), bytes.end());
  if (!is_well_formed_utf8(text)) return fail(undecodable_signature_message(input));
  return text;
}

std::vector<std::string_view> split_minisign_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without a newline, end is npos and substr takes all that is left.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    // The newline that ends the file does not open another, empty line.
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_well_formed_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t code_point;
    char32_t minimum;
    if ((lead & 0xe0) == 0xc0) {
      length = 2, code_point = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code_point = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto continuation = static_cast<unsigned char>(text[i + k]);
      if ((continuation & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20ac.
      code_point = (code_point << 6) | (continuation & 0x3f);
    }
    // A value below the minimum for its length is an overlong form: C0 AF decodes to 0x2f, which
    // is under 0x80.
    if (code_point < minimum || code_point > 0x10ffff) return false;
    // Surrogates fit the three-byte pattern, so they need their own test: ED A0 80 gives 0xd800.
    if (code_point >= 0xd800 && code_point <= 0xdfff) return false;
    i += length;
  }
  return true;
}

}  // namespace quorvin
