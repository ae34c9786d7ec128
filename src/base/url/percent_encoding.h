// Percent-encoding and -decoding with the encode sets of the WHATWG URL
// Standard. The component set is what browsers' encodeURIComponent leaves
// alone plus nothing else, so it doubles as that function.
#pragma once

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

// Any thread. True when the byte must be percent-encoded in `set`.
bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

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
