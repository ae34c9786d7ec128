// UTF-8 decoding, encoding and repair, for the URL parser and pattern
// matcher and for the bridge's checks of what pages send. Inputs are
// treated the way browsers treat strings coming from script: invalid
// sequences (and encoded surrogates) become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quorvin {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Any thread. Decodes one code point at `pos` and advances `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Any thread.
std::u32string decode_utf8(std::string_view text);

// Any thread.
void append_utf8(std::string& out, char32_t code_point);

// Any thread.
std::string encode_utf8(std::u32string_view text);

// Any thread. True when `text` is well-formed UTF-8 without surrogates.
bool is_valid_utf8(std::string_view text);

// Any thread. `text` with every invalid sequence (and encoded surrogate)
// replaced by U+FFFD, as decoding and encoding again would give; well-formed
// text (the usual case) is copied as it is.
std::string repair_utf8(std::string_view text);

}  // namespace quorvin
