// Percent-encoding and -decoding with the encode sets of the WHATWG URL
// Standard. The component set is what browsers' encodeURIComponent leaves
// alone plus nothing else, so it doubles as that function.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvin {

enum class PercentEncodeSet {
  C0Control,       // C0 controls and everything above U+007E
  Fragment,        // C0Control + space " < > `
  Query,           // C0Control + space " # < >
  SpecialQuery,    // Query + '
  Path,            // Query + ? ^ ` { }
  Userinfo,        // Path + / : ; = @ [ \ ] |
  Component,       // Userinfo + $ % & + ,   (same as encodeURIComponent)
  FormUrlencoded,  // Component + ! ' ( ) ~
};

namespace percent_encoding_detail {

// The URL Standard's definition of each set, one byte at a time.
constexpr bool encodes(unsigned char c, PercentEncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::C0Control:
      return false;
    case PercentEncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case PercentEncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case PercentEncodeSet::FormUrlencoded:
      if (c == '!' || c == '\'' || c == '(' || c == ')' || c == '~') return true;
      [[fallthrough]];
    case PercentEncodeSet::Component:
      if (c == '$' || c == '%' || c == '&' || c == '+' || c == ',') return true;
      [[fallthrough]];
    case PercentEncodeSet::Userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') return true;
      [[fallthrough]];
    case PercentEncodeSet::Path:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  }
  return true;
}

inline constexpr std::size_t kSetCount = static_cast<std::size_t>(PercentEncodeSet::FormUrlencoded) + 1;

// The same decisions as a table per set: the URL parser asks once per
// input byte, and a lookup is much cheaper there than the comparisons.
inline constexpr auto kTables = [] {
  std::array<std::array<bool, 256>, kSetCount> tables{};
  for (std::size_t set = 0; set < kSetCount; ++set) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      tables[set][byte] = encodes(static_cast<unsigned char>(byte), static_cast<PercentEncodeSet>(set));
    }
  }
  return tables;
}();

}  // namespace percent_encoding_detail

// Any thread. True when the byte must be percent-encoded in `set`.
inline bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  return percent_encoding_detail::kTables[static_cast<std::size_t>(set)][byte];
}

// Any thread. Appends `byte` as "%XY" (upper-case hex), the one way this
// program writes a percent escape.
void append_percent_escaped(std::string& out, unsigned char byte);

// Any thread. Percent-encodes each UTF-8 byte of `input` that is in `set`
// (invalid UTF-8 becomes U+FFFD first). With `space_as_plus`, a space
// becomes "+" (form encoding).
std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus = false);

// Any thread. Appends the encoding of `input` to `out`.
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set, bool space_as_plus = false);

// Any thread. encodeURIComponent: the component set.
inline std::string encode_uri_component(std::string_view input) {
  return percent_encode(input, PercentEncodeSet::Component);
}

// Any thread. Turns each "%XY" (two hex digits) into its byte; a "%" not
// followed by two hex digits stays as it is. The result is bytes (usually
// UTF-8, but not checked).
std::string percent_decode(std::string_view input);

}  // namespace quorvin
