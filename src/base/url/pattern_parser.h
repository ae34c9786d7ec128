// The pattern-string half of URL patterns: tokenizer, part list, and the
// regular expression and normalised pattern string generated from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvin::url_detail {

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Character,
  EscapedCharacter,
  OtherModifier,
  Asterisk,
  End,
  InvalidCharacter
};

struct PatternToken {
  TokenType type;
  std::size_t index;  // in code points
  std::u32string value;
};

enum class TokenizePolicy { Strict, Lenient };

// Any thread. Fails only under the strict policy.
Result<std::vector<PatternToken>> tokenize_pattern(std::u32string_view input, TokenizePolicy policy);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct PatternPart {
  PartType type;
  std::string value;  // UTF-8; fixed text or the regexp source
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct PatternOptions {
  std::string delimiter;  // "" or one code point
  std::string prefix;     // "" or one code point
  bool ignore_case = false;
};

// Canonicalises fixed text of one component; fails for text the component
// cannot hold.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

// Any thread.
Result<std::vector<PatternPart>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                                      const EncodingCallback& encode);

struct GeneratedRegexp {
  std::string source;  // ECMAScript syntax
  std::vector<std::string> names;
};

// Any thread.
GeneratedRegexp generate_regexp(const std::vector<PatternPart>& parts, const PatternOptions& options);

// Any thread.
std::string generate_pattern_string(const std::vector<PatternPart>& parts, const PatternOptions& options);

// Any thread. Backslash-escapes the characters that are special in a
// pattern string / in a regular expression.
std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

// Any thread.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace quorvin::url_detail
