/*
 * Turns an ECMAScript regular expression in "v" flag syntax into PCRE2 source, compiles it and
 * matches subjects against it. compile() runs the text through a Translator, which walks the
 * decoded code points once from left to right and builds UTF-8 output for PCRE2. The Translator's
 * methods share the cursor i_: a method that recognises a construct moves i_ past it, and an error
 * abandons the whole translation. Text that is copied unjudged, such as group and property names,
 * is left for PCRE2 to accept or refuse.
 */
#include "base/url/js_regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <optional>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quorvin::url_detail {

// Owns one compiled pattern. Copies of a JsRegExp share it through code_, and the last one to go
// frees it. Code itself must not be copied, as two destructors would free the same pointer.
struct JsRegExp::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// ECMAScript's WhiteSpace and LineTerminator code points, as class members.
constexpr std::string_view kJsSpaceMembers =
    "\\t\\n\\u000B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";

bool is_syntax_character(char32_t c) {
  return c == '^' || c == '$' || c == '\\' || c == '.' || c == '*' || c == '+' || c == '?' || c == '(' || c == ')' ||
         c == '[' || c == ']' || c == '{' || c == '}' || c == '|' || c == '/';
}

std::string hex_escape(char32_t c) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
  return buffer;
}

// One member of a character class: as class content when it can be
// written inside a PCRE2 class, and always as a standalone atom.
struct ClassItem {
  // Empty for members that have no bracket-free spelling here, such as a nested class or \S. One
  // such member makes parse_class() join a union with "|" instead of one pair of brackets.
  std::optional<std::string> content;
  std::string atom;
};

ClassItem single(char32_t c) {
  const std::string escaped = hex_escape(c);
  return {escaped, "[" + escaped + "]"};
}

class Translator {
 public:
  explicit Translator(std::string_view source) : s_(decode_utf8(source)) {}

  // Handles the text outside classes. Groups need no recursion: "(" and its prefix are written,
  // the body goes through this same loop, and the last branch copies ")" along with "^", "$", "|"
  // and the one-character quantifiers. An unmatched parenthesis is therefore reported by PCRE2,
  // not here.
  Result<std::string> run() {
    std::string out;
    while (i_ < s_.size()) {
      const char32_t c = s_[i_];
      if (c == '\\') {
        auto escape = outside_escape();
        if (!escape) return escape;
        out += *escape;
      } else if (c == '[') {
        auto item = TRY(parse_class());
        out += item.atom;
      } else if (c == '(') {
        ++i_;
        out += '(';
        if (peek() == '?') {
          auto group = group_prefix();
          if (!group) return group;
          out += *group;
        }
      } else if (c == '.') {
        ++i_;
        out += "[^\\n\\r\\u2028\\u2029]";
      } else if (c == '{') {
        auto quantifier = braces();
        if (!quantifier) return quantifier;
        out += *quantifier;
      } else if (c == '}' || c == ']') {
        return fail("lone \"" + std::string(1, static_cast<char>(c)) + "\"");
      } else {
        ++i_;
        append_utf8(out, c);
      }
    }
    return out;
  }

 private:
  // Past the end this gives 0xFFFFFFFF, above any code point, so callers can compare lookahead
  // characters without a bounds check.
  char32_t peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : 0xFFFFFFFF; }

  // Returns what follows "(" in the output and leaves i_ at the group's body. Only the forms
  // tested below get through, so PCRE2 extensions such as "(?>" and "(?|" fail here.
  Result<std::string> group_prefix() {
    // At "?" after "(".
    const char32_t a = peek(1);
    if (a == ':' || a == '=' || a == '!') {
      i_ += 2;
      return "?" + std::string(1, static_cast<char>(a));
    }
    // Lookbehind is tested before named groups, because "(?<=" would otherwise be read as a name
    // starting with "=".
    if (a == '<' && (peek(2) == '=' || peek(2) == '!')) {
      i_ += 3;
      return "?<" + std::string(1, static_cast<char>(s_[i_ - 1]));
    }
    if (a == '<') {
      std::size_t k = i_ + 2;
      std::string name;
      while (k < s_.size() && s_[k] != '>') append_utf8(name, s_[k++]);
      if (k >= s_.size() || name.empty()) return fail("invalid group name");
      i_ = k + 1;
      return "?<" + name + ">";
    }
    // Modifiers such as "(?i:" or "(?-i:".
    std::size_t k = i_ + 1;
    std::string modifiers;
    while (k < s_.size() && (s_[k] == 'i' || s_[k] == 'm' || s_[k] == 's' || s_[k] == '-'))
      modifiers.push_back(static_cast<char>(s_[k++]));
    if (!modifiers.empty() && k < s_.size() && s_[k] == ':') {
      i_ = k + 1;
      return "?" + modifiers + ":";
    }
    return fail("invalid group");
  }

  // Accepts "{2}", "{2,}" and "{2,5}" and copies them unchanged. "{,5}" is an error, because
  // digits counts only those before the comma. PCRE2 would take a malformed brace such as "{x" as
  // literal text.
  Result<std::string> braces() {
    std::size_t k = i_ + 1;
    std::size_t digits = 0;
    while (k < s_.size() && is_ascii_digit(s_[k])) ++k, ++digits;
    if (digits == 0) return fail("lone \"{\"");
    if (k < s_.size() && s_[k] == ',') {
      ++k;
      while (k < s_.size() && is_ascii_digit(s_[k])) ++k;
    }
    if (k >= s_.size() || s_[k] != '}') return fail("lone \"{\"");
    std::string out;
    for (std::size_t j = i_; j <= k; ++j) out.push_back(static_cast<char>(s_[j]));
    i_ = k + 1;
    return out;
  }

  // \u escapes: "\uXXXX", a surrogate pair of them, or "\u{...}". At "\".
  std::optional<char32_t> unicode_escape() {
    const auto four = [&](std::size_t at) -> long {
      if (at + 6 > s_.size() || s_[at] != '\\' || s_[at + 1] != 'u') return -1;
      long v = 0;
      for (std::size_t k = at + 2; k < at + 6; ++k) {
        if (!is_ascii_hex_digit(s_[k])) return -1;
        v = v * 16 + hex_digit_value(s_[k]);
      }
      return v;
    };
    if (peek(2) == '{') {
      std::size_t k = i_ + 3;
      unsigned long v = 0;
      // The limit in the loop condition stops the sum as soon as it passes 0x10FFFF, so a long run
      // of digits cannot overflow it; the test below then refuses the value.
      while (k < s_.size() && is_ascii_hex_digit(s_[k]) && v <= 0x10FFFF)
        v = v * 16 + static_cast<unsigned long>(hex_digit_value(s_[k])), ++k;
      if (k == i_ + 3 || k >= s_.size() || s_[k] != '}' || v > 0x10FFFF) return std::nullopt;
      i_ = k + 1;
      return static_cast<char32_t>(v);
    }
    const long high = four(i_);
    if (high < 0) return std::nullopt;
    const long low = four(i_ + 6);
    if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
      i_ += 12;
      return static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    }
    i_ += 6;
    return static_cast<char32_t>(high);
  }

  // An escape that stands for one code point (shared by both contexts);
  // nothing when it is not one.
  std::optional<char32_t> character_escape(bool in_class) {
    const char32_t n = peek(1);
    switch (n) {
      case 'f':
        i_ += 2;
        return 0x0C;
      case 'n':
        i_ += 2;
        return 0x0A;
      case 'r':
        i_ += 2;
        return 0x0D;
      case 't':
        i_ += 2;
        return 0x09;
      case 'v':
        i_ += 2;
        return 0x0B;
      default:
        break;
    }
    if (n == 'b' && in_class) {
      i_ += 2;
      return 0x08;
    }
    if (n == '-' && in_class) {
      i_ += 2;
      return '-';
    }
    if (n == '0' && !is_ascii_digit(peek(2))) {
      i_ += 2;
      return 0;
    }
    if (n == 'c' && ((peek(2) >= 'a' && peek(2) <= 'z') || (peek(2) >= 'A' && peek(2) <= 'Z'))) {
      const char32_t letter = peek(2);
      i_ += 3;
      // Both cases of a letter share the low five bits: "J" is 74 and "j" is 106, and both leave
      // 10, the line feed.
      return letter % 32;
    }
    if (n == 'x' && is_ascii_hex_digit(peek(2)) && is_ascii_hex_digit(peek(3))) {
      const auto h = [](char32_t d) { return d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10; };
      const char32_t value = h(peek(2)) * 16 + h(peek(3));
      i_ += 4;
      return value;
    }
    if (n == 'u') return unicode_escape();
    if (n != 0xFFFFFFFF && is_syntax_character(n)) {
      i_ += 2;
      return n;
    }
    return std::nullopt;
  }

  // \p{...} / \P{...}, copied; at "\".
  std::optional<std::string> property_escape() {
    if (!((peek(1) == 'p' || peek(1) == 'P') && peek(2) == '{')) return std::nullopt;
    std::size_t k = i_ + 3;
    while (k < s_.size() && s_[k] != '}') ++k;
    if (k >= s_.size()) return std::nullopt;
    std::string out;
    for (std::size_t j = i_; j <= k; ++j) append_utf8(out, s_[j]);
    i_ = k + 1;
    return out;
  }

  Result<std::string> outside_escape() {
    const char32_t n = peek(1);
    if (n == 'd' || n == 'D' || n == 'w' || n == 'W' || n == 'b' || n == 'B') {
      i_ += 2;
      return "\\" + std::string(1, static_cast<char>(n));
    }
    if (n == 's') {
      i_ += 2;
      return "[" + std::string(kJsSpaceMembers) + "]";
    }
    if (n == 'S') {
      i_ += 2;
      return "[^" + std::string(kJsSpaceMembers) + "]";
    }
    // All the digits that follow belong to the number, so "\12" becomes "\g{12}". The braces make
    // it a back reference, whereas PCRE2 may read a bare "\12" as an octal character.
    if (n >= '1' && n <= '9') {
      std::size_t k = i_ + 1;
      std::string number;
      while (k < s_.size() && is_ascii_digit(s_[k])) number.push_back(static_cast<char>(s_[k++]));
      i_ = k;
      return "\\g{" + number + "}";
    }
    if (n == 'k' && peek(2) == '<') {
      std::size_t k = i_ + 3;
      std::string name;
      while (k < s_.size() && s_[k] != '>') append_utf8(name, s_[k++]);
      if (k >= s_.size() || name.empty()) return fail("invalid named reference");
      i_ = k + 1;
      return "\\k<" + name + ">";
    }
    if (auto property = property_escape()) return *property;
    if (auto c = character_escape(false)) return hex_escape(*c);
    return fail("invalid escape");
  }

  // A class in the "v" flag's syntax: nested classes, "--" (difference)
  // and "&&" (intersection), which PCRE2 spells with lookaheads.
  Result<ClassItem> parse_class() {
    ++i_;  // "["
    bool negate = false;
    if (peek() == '^') {
      negate = true;
      ++i_;
    }
    std::vector<ClassItem> operands;
    char op = 0;  // 0 union, '-' difference, '&' intersection
    bool pending_range = false;
    while (true) {
      if (i_ >= s_.size()) return fail("unterminated character class");
      const char32_t c = s_[i_];
      if (c == ']') {
        ++i_;
        break;
      }
      // Tested before the single "-", or "[a--b]" would start a range. The first operator needs
      // exactly one operand before it, and the two kinds cannot be mixed: "[ab--c]" and
      // "[a--b&&c]" both fail.
      if ((c == '-' && peek(1) == '-') || (c == '&' && peek(1) == '&')) {
        const char this_op = static_cast<char>(c);
        if (operands.empty() || (op != 0 && op != this_op) || (op == 0 && operands.size() > 1))
          return fail("invalid class set operation");
        op = this_op;
        i_ += 2;
        continue;
      }
      if (c == '-' && !operands.empty() && op == 0 && !pending_range) {
        pending_range = true;
        ++i_;
        continue;
      }
      std::optional<char32_t> literal;
      ClassItem item;
      if (c == '[') {
        // Each nested class is a call deeper; a pattern of a few thousand
        // "[" would otherwise run the stack out.
        // The outermost class counts as one.
        if (class_depth_ + 1 >= kMaxClassNesting) return fail("character classes nested too deeply");
        ++class_depth_;
        auto nested = parse_class();
        --class_depth_;
        if (!nested) return nested;
        item = ClassItem{std::nullopt, nested->atom};
      } else if (c == '\\') {
        const char32_t n = peek(1);
        if (n == 'd' || n == 'D' || n == 'w' || n == 'W') {
          const std::string e = "\\" + std::string(1, static_cast<char>(n));
          item = {e, e};
          i_ += 2;
        } else if (n == 's') {
          item = {std::string(kJsSpaceMembers), "[" + std::string(kJsSpaceMembers) + "]"};
          i_ += 2;
        } else if (n == 'S') {
          item = {std::nullopt, "[^" + std::string(kJsSpaceMembers) + "]"};
          i_ += 2;
        } else if (auto property = property_escape()) {
          item = {*property, *property};
        } else if (auto escaped = character_escape(true)) {
          literal = *escaped;
        } else {
          return fail("invalid escape in character class");
        }
      } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == '/' || c == '|' || c == '-') {
        // A "-" arrives here when it has no member before it, as in "[-a]", or once a set operator
        // has been used.
        return fail("character must be escaped in a character class");
      } else {
        literal = c;
        ++i_;
      }
      if (literal) item = single(*literal);
      if (pending_range) {
        pending_range = false;
        ClassItem& from = operands.back();
        if (!literal || !from.content || from.content->rfind("\\u{", 0) != 0 || !last_literal_)
          return fail("invalid character class range");
        if (*literal < *last_literal_) return fail("character class range out of order");
        const std::string content = hex_escape(*last_literal_) + "-" + hex_escape(*literal);
        from = {content, "[" + content + "]"};
        // Keeps the end of one range from starting another: "[a-c-e]" is an error.
        last_literal_.reset();
        continue;
      }
      // Becomes empty after \d, a property or a nested class, which also discards what the nested
      // call left in this shared field.
      last_literal_ = literal;
      operands.push_back(std::move(item));
    }
    if (pending_range) return fail("invalid character class range");
    ClassItem positive;
    if (op == 0) {
      bool flat = true;
      for (const auto& operand : operands) flat = flat && operand.content.has_value();
      if (flat) {
        std::string content;
        for (const auto& operand : operands) content += *operand.content;
        // "[]" matches nothing, and "[^]" matches any code point, line terminators included.
        if (operands.empty()) return ClassItem{std::nullopt, negate ? "\\p{Any}" : "(?!)"};
        if (negate) return ClassItem{std::nullopt, "[^" + content + "]"};
        return ClassItem{content, "[" + content + "]"};
      }
      std::string atom = "(?:";
      for (std::size_t k = 0; k < operands.size(); ++k) atom += (k ? "|" : "") + operands[k].atom;
      positive = {std::nullopt, atom + ")"};
    } else {
      if (operands.size() < 2) return fail("invalid class set operation");
      std::string atom = "(?:";
      // The lookaheads test the code point that operand 0 then consumes: "[\w--\d]" becomes
      // "(?:(?!\d)\w)", and "&&" uses a positive lookahead instead.
      for (std::size_t k = 1; k < operands.size(); ++k) atom += (op == '-' ? "(?!" : "(?=") + operands[k].atom + ")";
      positive = {std::nullopt, atom + operands[0].atom + ")"};
    }
    // Reached by set operations and by unions that could not be flattened; \p{Any} consumes the
    // code point that the lookahead let through.
    if (negate) return ClassItem{std::nullopt, "(?:(?!" + positive.atom + ")\\p{Any})"};
    return positive;
  }

  // Classes one inside another, the outermost included: far past any
  // pattern written by hand, far short of the stack.
  static constexpr int kMaxClassNesting = 64;

  std::u32string s_;
  std::size_t i_ = 0;
  int class_depth_ = 0;
  std::optional<char32_t> last_literal_;
};

}  // namespace

Result<std::string> translate_js_regexp(std::string_view source) { return Translator(source).run(); }

Result<JsRegExp> JsRegExp::compile(std::string_view source, bool ignore_case) {
  auto translated_source = translate_js_regexp(source);
  if (!translated_source) return fail("invalid regular expression: " + translated_source.error());
  const std::string& translated = *translated_source;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
  // DOLLAR_ENDONLY stops "$" from matching before a final newline, and MATCH_UNSET_BACKREF lets a
  // reference to a group that took no part match the empty string, both as in ECMAScript.
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS |
                          PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                   &error_code, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return fail("invalid regular expression: " + std::string(reinterpret_cast<const char*>(message)));
  }
  // Interpreted, not JIT-compiled: on the short addresses that patterns
  // test, the JIT matched no faster (4.2 million pattern tests a second
  // either way in bench/url), while it cost every start the compile of each
  // pattern, the JIT compiler's code and executable memory for the result,
  // together about 0.4 MiB of the window's process.
  JsRegExp regexp;
  regexp.code_ = std::make_shared<Code>();
  regexp.code_->code = code;
  return regexp;
}

// The search is not anchored, so a pattern that must cover the whole subject needs its own "^" and
// "$". The object has to come from a successful compile(), since code_ is otherwise null. When
// nothing matches, groups is left unchanged.
bool JsRegExp::match(std::string_view subject, std::vector<std::optional<std::string>>* groups) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
  // Negative codes stand for no match and also for errors, such as a match limit being hit or
  // invalid UTF-8 in the subject; all of them count as no match.
  const bool matched = rc >= 0;
  if (matched && groups) {
    std::uint32_t count = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    groups->clear();
    for (std::uint32_t i = 1; i <= count; ++i) {
      const PCRE2_SIZE start = ovector[std::size_t{2} * i], end = ovector[std::size_t{2} * i + 1];
      // rc is one more than the highest group that was set: "(a)|(b)" on "a" gives 2, so group 2
      // becomes nullopt. A group that took part but matched no text becomes an empty string
      // instead.
      if (start == PCRE2_UNSET || static_cast<int>(i) >= rc)
        groups->push_back(std::nullopt);
      else
        groups->push_back(std::string(subject.substr(start, end - start)));
    }
  }
  pcre2_match_data_free(data);
  return matched;
}

}  // namespace quorvin::url_detail
