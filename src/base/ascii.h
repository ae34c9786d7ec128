// ASCII-only character helpers for protocol text (URLs, header names,
// versions, colours), where the C library's locale-dependent classes and
// case mapping would be wrong. Every function: any thread.
//
// The classifiers take a code point, so they serve bytes (`char`, whose
// negative values convert to code points far above ASCII), code units and
// decoded code points alike; nothing above U+007F is in any class.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvin {

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character of an HTTP token (header names): letters, digits and
// ! # $ % & ' * + - . ^ _ ` | ~.
constexpr bool is_token_char(char32_t c) {
  return is_ascii_alphanumeric(c) || std::u32string_view(U"!#$%&'*+-.^_`|~").find(c) != std::u32string_view::npos;
}

// `c` with A-Z turned into a-z, in the type it came in.
template <typename Char>
constexpr Char ascii_lower(Char c) {
  return is_ascii_upper(static_cast<char32_t>(c)) ? static_cast<Char>(c - 'A' + 'a') : c;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Digits for writing hexadecimal, indexed by value.
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// `text` with A-Z turned into a-z and every other byte kept.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// True when `a` and `b` are equal once A-Z are turned into a-z.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace quorvin
