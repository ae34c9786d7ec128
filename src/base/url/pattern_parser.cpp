/*
 * Parses URL pattern strings into parts, and turns parts back into either a regular expression
 * source or a pattern string. The Tokenizer cuts the code points into tokens; the PatternParser
 * consumes these in order, gathers neighbouring literal text in pending_, and passes literal text,
 * prefixes and suffixes through the caller's encoding callback. Both generators walk the finished
 * parts and rebuild the segment wildcard from the options, so they need the same options the parts
 * were parsed with.
 */
#include "base/url/pattern_parser.h"

#include <unicode/uchar.h>

#include <optional>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quorvin::url_detail {

// Digits and the two joiners U+200C and U+200D may continue a name but not start it. The tokenizer
// uses this to find where a name ends, and generate_pattern_string() to see whether following text
// would be absorbed into one, so both must agree.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

bool is_ascii(char32_t c) { return c < 0x80; }

// https://urlpattern.spec.whatwg.org/#tokenize
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // index_ marks the start of the current token and next_index_ reads ahead of it. A branch has to
  // finish through add() or a failure, because add() is what moves index_ on; otherwise the loop
  // would see the same character again.
  Result<std::vector<PatternToken>> run() {
    while (index_ < input_.size()) {
      next_index_ = index_;
      const char32_t c = next();
      if (c == '*') {
        add_default(TokenType::Asterisk);
      } else if (c == '+' || c == '?') {
        add_default(TokenType::OtherModifier);
      } else if (c == '\\') {
        if (index_ == input_.size() - 1) {
          TRY(error(next_index_, index_));
          continue;
        }
        const std::size_t escaped_index = next_index_;
        next();
        add(TokenType::EscapedCharacter, next_index_, escaped_index, next_index_ - escaped_index);
      } else if (c == '{') {
        add_default(TokenType::Open);
      } else if (c == '}') {
        add_default(TokenType::Close);
      } else if (c == ':') {
        std::size_t position = next_index_;
        const std::size_t start = position;
        while (position < input_.size()) {
          next_index_ = position;
          const char32_t n = next();
          // position advances only past accepted characters, so the one that ends the name stays
          // for the next token. For ":id/" start is 1 and position ends at 3, giving the value
          // "id" without its colon.
          if (!is_valid_name_code_point(n, position == start)) break;
          position = next_index_;
        }
        if (position <= start) {
          TRY(error(start, index_));
          continue;
        }
        add(TokenType::Name, position, start, position - start);
      } else if (c == '(') {
        TRY(regexp());
      } else {
        add_default(TokenType::Character);
      }
    }
    // The parser relies on this closing token: reaching it is what flushes the last literal text.
    add(TokenType::End, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  char32_t next() { return input_[next_index_++]; }

  // The token records index_ as its own start, so it has to be pushed before index_ moves on.
  void add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    tokens_.push_back({type, index_, std::u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  // Under the strict policy this ends tokenizing. Otherwise it records an InvalidCharacter token
  // and resumes at next_position; for a bad "(" that is the character right after it, so the
  // group's body is tokenized again as ordinary pattern text.
  Result<void> error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) return fail("invalid pattern");
    add(TokenType::InvalidCharacter, next_position, value_position, next_position - value_position);
    return success();
  }

  Result<void> regexp() {
    std::size_t depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      next_index_ = position;
      char32_t c = next();
      // A leading "?" is refused because generate_regexp() wraps the value in parentheses: "?:x"
      // would turn the capturing group into a non-capturing one.
      if (!is_ascii(c) || (position == start && c == '?')) return error(start, index_);
      // Takes the escaped character together with its backslash, so "\)" does not close the group.
      if (c == '\\') {
        if (position == input_.size() - 1) return error(start, index_);
        c = next();
        if (!is_ascii(c)) return error(start, index_);
        position = next_index_;
        continue;
      }
      if (c == ')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (c == '(') {
        ++depth;
        if (position == input_.size() - 1) return error(start, index_);
        const std::size_t temporary = next_index_;
        // A plain "(" inside the group is refused, since its extra capture would shift the
        // numbering against the list of names. next_index_ is then put back so that the "?" is
        // read again as ordinary content.
        if (next() != '?') return error(start, index_);
        next_index_ = temporary;
      }
      position = next_index_;
    }
    if (depth != 0) return error(start, index_);
    // position is already past the closing parenthesis, which the 1 takes off: "(ab)" has start 1
    // and position 4, so length 2. "()" gives 0 and is an error.
    const std::size_t length = position - start - 1;
    if (length == 0) return error(start, index_);
    add(TokenType::Regexp, position, start, length);
    return success();
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  std::vector<PatternToken> tokens_;
};

std::string modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::Optional:
      return "?";
    case PartModifier::ZeroOrMore:
      return "*";
    case PartModifier::OneOrMore:
      return "+";
    case PartModifier::None:
      break;
  }
  return "";
}

// With the delimiter "/" this is "[^\/]+?", the shortest run that stays within one segment. An
// empty delimiter gives "[^]+?", which in ECMAScript matches any characters.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

constexpr std::string_view kFullWildcardRegexp = ".*";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
class PatternParser {
 public:
  PatternParser(std::vector<PatternToken> tokens, const PatternOptions& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // Tries the token kinds in a fixed order, where a consume() that does not fit returns null and
  // leaves index_ alone. A character is taken first because it may turn out to be the prefix of
  // the group after it; if no group follows, it is literal text.
  Result<std::vector<PatternPart>> run() {
    while (index_ < tokens_.size()) {
      const PatternToken* char_token = consume(TokenType::Character);
      const PatternToken* name_token = consume(TokenType::Name);
      const PatternToken* regexp_or_wildcard = consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? encode_utf8(char_token->value) : std::string();
        // Only the configured prefix sticks to a group. With the prefix "/", "/:id" gives one part
        // with that prefix, while in "/a:id" the "a" joins the pending text and the part has no
        // prefix.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        TRY(flush_pending());
        const PatternToken* modifier = consume_modifier();
        TRY(add_part(prefix, name_token, regexp_or_wildcard, "", modifier));
        continue;
      }
      const PatternToken* fixed = char_token ? char_token : consume(TokenType::EscapedCharacter);
      if (fixed) {
        pending_ += encode_utf8(fixed->value);
        continue;
      }
      // Braces hold text, an optional group and more text. They cannot nest: consume_text() stops
      // at an inner "{", and the check for Close then fails.
      if (consume(TokenType::Open)) {
        const std::string prefix = consume_text();
        name_token = consume(TokenType::Name);
        regexp_or_wildcard = consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (!consume(TokenType::Close)) return fail("invalid pattern: unbalanced group");
        const PatternToken* modifier = consume_modifier();
        TRY(add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier));
        continue;
      }
      TRY(flush_pending());
      // A modifier with nothing to modify ends here, so "a?" is an error while "{a}?" is not.
      if (!consume(TokenType::End)) return fail("invalid pattern: unexpected token");
    }
    return std::move(parts_);
  }

 private:
  // The pointers returned stay valid for the whole run because tokens_ is not changed after
  // construction.
  const PatternToken* consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const PatternToken* consume_modifier() {
    const PatternToken* token = consume(TokenType::OtherModifier);
    return token ? token : consume(TokenType::Asterisk);
  }
  const PatternToken* consume_regexp_or_wildcard(const PatternToken* name_token) {
    const PatternToken* token = consume(TokenType::Regexp);
    // After a name, "*" is left for consume_modifier(), so ":id*" repeats the group. With no name
    // or regexp it is a wildcard, and in "**" the second one modifies the first.
    if (!name_token && !token) token = consume(TokenType::Asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const PatternToken* token = consume(TokenType::Character);
      if (!token) token = consume(TokenType::EscapedCharacter);
      if (!token) return result;
      result += encode_utf8(token->value);
    }
  }

  Result<void> flush_pending() {
    if (pending_.empty()) return success();
    auto encoded = TRY(encode_(pending_));
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(encoded), PartModifier::None, "", "", ""});
    return success();
  }

  Result<void> add_part(const std::string& prefix, const PatternToken* name_token,
                        const PatternToken* regexp_or_wildcard, const std::string& suffix,
                        const PatternToken* modifier_token) {
    PartModifier modifier = PartModifier::None;
    if (modifier_token) {
      const std::u32string& v = modifier_token->value;
      modifier = v == U"?" ? PartModifier::Optional : v == U"*" ? PartModifier::ZeroOrMore : PartModifier::OneOrMore;
    }
    // Braces without a group or modifier have no effect of their own, so "a{b}c" becomes the
    // single fixed text "abc". The suffix is empty here, because the first consume_text() has
    // taken all the text.
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::None) {
      pending_ += prefix;
      return success();
    }
    if (auto r = flush_pending(); !r) return r;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return success();
      auto encoded = TRY(encode_(prefix));
      parts_.push_back({PartType::FixedText, std::move(encoded), modifier, "", "", ""});
      return success();
    }
    std::string regexp_value;
    if (!regexp_or_wildcard)
      regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::Asterisk)
      regexp_value = kFullWildcardRegexp;
    else
      regexp_value = encode_utf8(regexp_or_wildcard->value);
    PartType type = PartType::Regexp;
    // Wildcards spelled out by hand are reduced to their type, so "(.*)" and "*" give the same
    // kind of part. The value is cleared because the generators rebuild it from the type.
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token)
      name = encode_utf8(name_token->value);
    else
      name = std::to_string(next_numeric_name_++);
    // Numbered names cannot clash with written ones, which cannot start with a digit. Fixed text
    // has an empty name and so does not match either.
    for (const auto& part : parts_)
      if (part.name == name) return fail("invalid pattern: duplicate group name \"" + name + "\"");
    auto encoded_prefix = TRY(encode_(prefix));
    auto encoded_suffix = TRY(encode_(suffix));
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name), std::move(encoded_prefix),
                      std::move(encoded_suffix)});
    return success();
  }

  std::vector<PatternToken> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<PatternPart> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

char32_t first_code_point(std::string_view s) {
  std::size_t pos = 0;
  return next_code_point(s, pos);
}

// The string must not be empty, or the subtraction would wrap around. The loop steps back over
// UTF-8 continuation bytes: in 61 C3 A9 it skips A9 and stops at C3.
char32_t last_code_point(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return first_code_point(s.substr(start));
}

}  // namespace

Result<std::vector<PatternToken>> tokenize_pattern(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

Result<std::vector<PatternPart>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                                      const EncodingCallback& encode) {
  // The decoded text is a temporary; the tokens hold copies of their values, so it need not
  // outlive this statement.
  auto tokens = TRY(tokenize_pattern(decode_utf8(input), TokenizePolicy::Strict));
  return PatternParser(std::move(tokens), options, encode).run();
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  // Going byte by byte works for UTF-8, since the escaped characters are ASCII and the bytes of
  // longer sequences are all 0x80 or above.
  for (char c : input) {
    if (c == '+' || c == '*' || c == '?' || c == ':' || c == '{' || c == '}' || c == '(' || c == ')' || c == '\\')
      out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
GeneratedRegexp generate_regexp(const std::vector<PatternPart>& parts, const PatternOptions& options) {
  GeneratedRegexp result;
  std::string& out = result.source;
  // The anchors make the expression cover the whole input, because JsRegExp::match() by itself
  // accepts a match anywhere.
  out = "^";
  const std::string segment_wildcard = segment_wildcard_regexp(options);
  for (const auto& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None)
        out += escape_regexp_string(part.value);
      else
        out += "(?:" + escape_regexp_string(part.value) + ")" + modifier_string(part.modifier);
      continue;
    }
    // One capturing pair is written below for the name pushed here, so names stay in the order of
    // their groups; the other parentheses added are non-capturing.
    result.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard)
      value = segment_wildcard;
    else if (part.type == PartType::FullWildcard)
      value = kFullWildcardRegexp;
    // For a repeated group the modifier goes inside the capture, "((?:x)*)", so that the capture
    // holds the whole run and not just its last round.
    const bool single = part.modifier == PartModifier::None || part.modifier == PartModifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single)
        out += "(" + value + ")" + modifier_string(part.modifier);
      else
        out += "((?:" + value + ")" + modifier_string(part.modifier) + ")";
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier_string(part.modifier);
      continue;
    }
    // Repeats are joined by suffix and prefix inside the capture. For "/:id+" this is
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b" from "/a/b". "*" is the same
    // with the whole made optional.
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::ZeroOrMore) out += "?";
  }
  out += "$";
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<PatternPart>& parts, const PatternOptions& options) {
  std::string out;
  const std::string segment_wildcard = segment_wildcard_regexp(options);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PatternPart& part = parts[i];
    const PatternPart* previous = i > 0 ? &parts[i - 1] : nullptr;
    const PatternPart* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None)
        out += escape_pattern_string(part.value);
      else
        out += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      continue;
    }
    const bool custom_name = !is_ascii_digit(part.name[0]);
    // Without braces the parser attaches only the configured prefix to a group and no suffix at
    // all, so other text has to be grouped to stay with its part.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare name would swallow what comes next. ":id" before the text "x" would read as ":idx",
    // so it is written "{:id}x"; before an unnamed "(b)" it would take that as its own regexp.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        if (!next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false))
          needs_grouping = true;
      } else if (is_ascii_digit(next->name[0])) {
        needs_grouping = true;
      }
    }
    // When the text before ends in the prefix character, "/:id" would be parsed with "/" as the
    // group's prefix. Writing "/{:id}" keeps the two parts separate.
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !previous->value.empty() && !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix))
      needs_grouping = true;
    if (needs_grouping) out += "{";
    out += escape_pattern_string(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.type == PartType::Regexp) {
      out += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      out += "(" + segment_wildcard + ")";
    } else if (part.type == PartType::FullWildcard) {
      // "*" can stand for the wildcard only where it would not be read as a modifier. Right after
      // a name or an unmodified group it would be, so "(.*)" is written there.
      if (!custom_name && (!previous || previous->type == PartType::FixedText ||
                           previous->modifier != PartModifier::None || needs_grouping || !part.prefix.empty()))
        out += "*";
      else
        out += "(" + std::string(kFullWildcardRegexp) + ")";
    }
    // In "{:id\x}" the backslash ends the name before the suffix. It does not double up with
    // escape_pattern_string(), which escapes no character that can be part of a name.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false))
      out += "\\";
    out += escape_pattern_string(part.suffix);
    if (needs_grouping) out += "}";
    out += modifier_string(part.modifier);
  }
  return out;
}

}  // namespace quorvin::url_detail
