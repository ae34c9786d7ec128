// What the minisign key and signature readers share: the base64 wrapping
// of a whole file into one configuration or manifest string, and the
// messages that a user sees when such a string is damaged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvin {

inline constexpr std::string_view kInvalidMinisignEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedSignatureAlgorithm =
    "This signature algorithm is not supported by this implementation";

// Any thread. The message shown when a key or signature string is base64 of
// something that is not text, quoting the whole string as it was given.
std::string undecodable_signature_message(std::string_view input);

// Any thread. Decodes a key or signature string (base64 of a whole minisign
// file) into the file's text. Base64 errors keep the decoder's message;
// bytes that are not UTF-8 give undecodable_signature_message(input).
Result<std::string> decode_minisign_file(std::string_view input);

// Any thread. Splits the file's text into lines at "\n"; a "\r" ending a
// line belongs to the line break, so files written on Windows read the same.
std::vector<std::string_view> split_minisign_lines(std::string_view text);

// Any thread. True when `text` is well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF).
bool is_well_formed_utf8(std::string_view text);

}  // namespace quorvin
