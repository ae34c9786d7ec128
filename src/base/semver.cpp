/*
 * Parses semantic versions, writes them back and orders them. Parsing drives a Reader once over
 * the text: three numbers joined by dots, then an optional pre-release list after "-" and an
 * optional build list after "+", and whatever is left over is an error. Numbers stay digit strings
 * throughout, so comparison works on length and text and has no upper limit. The ordering
 * functions build on each other, from single numbers through identifiers and lists to whole
 * versions.
 */
#include "base/semver.h"

#include <cstdio>

#include "base/ascii.h"

namespace quorvin {
namespace {

bool is_identifier_char(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

// An empty text does not count as digits.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return !text.empty();
}

// Shows an offending character so that white space and control bytes are
// visible in the message.
std::string describe(char c) {
  // Unsigned, so that a byte from 0x80 up prints as two hex digits such as \xC3 instead of a
  // sign-extended number.
  auto byte = static_cast<unsigned char>(c);
  if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  if (c == ' ') return "' '";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
  return buffer;
}

// A cursor over the text. peek() does not check for the end, so at_end() has to be asked first.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // Reads one numeric part of the version core.
  Result<std::string> number(const char* what) {
    if (at_end()) return fail(std::string("unexpected end of input while parsing ") + what);
    std::size_t start = pos_;
    while (!at_end() && is_ascii_digit(peek())) advance();
    if (pos_ == start) return fail("unexpected character " + describe(peek()) + " while parsing " + what);
    std::string_view digits = text_.substr(start, pos_ - start);
    // A lone "0" is a valid number; "01" is not.
    if (digits.size() > 1 && digits[0] == '0') return fail(std::string("invalid leading zero in ") + what);
    return std::string(digits);
  }

  Result<void> expect_dot(const char* after) {
    if (at_end()) return fail(std::string("unexpected end of input after ") + after);
    if (peek() != '.') return fail("unexpected character " + describe(peek()) + " after " + after);
    advance();
    return success();
  }

  // Reads dot-separated identifiers up to `stop` (or the end of input).
  Result<std::vector<std::string>> identifiers(const char* what, bool numeric_without_leading_zero, char stop) {
    std::vector<std::string> result;
    while (true) {
      std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) advance();
      std::string_view identifier = text_.substr(start, pos_ - start);
      // Tells a missing identifier from a wrong character: "1.0.0-a..b" and "1.0.0-+b" have an
      // empty segment, while "1.0.0-_" has an unexpected character.
      if (identifier.empty()) {
        if (at_end() || peek() == '.' || peek() == stop) {
          return fail(std::string("empty identifier segment in ") + what);
        }
        return fail("unexpected character " + describe(peek()) + " in " + what);
      }
      // Refuses "01" but accepts "0" and "01a", which is not a number. Build metadata turns this
      // check off, so "001" is kept there as written.
      if (numeric_without_leading_zero && all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
        return fail(std::string("invalid leading zero in ") + what);
      }
      result.emplace_back(identifier);
      // The stop character is left unread, so that the caller can see which section follows.
      if (at_end() || peek() == stop) return result;
      if (peek() != '.') return fail("unexpected character " + describe(peek()) + " in " + what);
      // After a dot the loop demands another identifier, so a trailing dot ends as an empty
      // segment.
      advance();
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Compares two unsigned decimal digit strings without leading zeros.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger, as 10 is above 9; at equal length, text
  // order is numeric order.
  if (a.size() != b.size()) return a.size() <=> b.size();
  int c = a.compare(b);
  return c <=> 0;
}

// Compares two digit strings by value, where leading zeros may be present
// (build metadata allows them).
std::strong_ordering compare_numeric_values(std::string_view a, std::string_view b) {
  // Keeps the last digit, so "000" becomes "0" and not an empty text.
  auto trim = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  return compare_numbers(trim(a), trim(b));
}

// One identifier against another: numeric ones by value and below
// alphanumeric ones, alphanumeric ones in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = all_digits(a);
  bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) return compare_numeric_values(a, b);
  if (a_numeric) return std::strong_ordering::less;
  if (b_numeric) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first differing pair decides. If there is none the shorter list comes first, so alpha is
// below alpha.1 and an empty list is below all others.
std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto order = compare_identifier(a[i], b[i]);
    if (order != 0) return order;
  }
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  // Checked here for a clearer message; the Reader would report an unexpected end inside the major
  // number.
  if (text.empty()) return fail("empty string, expected a semantic version");
  Reader reader(text);
  SemVer version;

  auto major = TRY(reader.number("major version number"));
  TRY(reader.expect_dot("major version number"));
  auto minor = TRY(reader.number("minor version number"));
  TRY(reader.expect_dot("minor version number"));
  auto patch = TRY(reader.number("patch version number"));
  version.major = std::move(major);
  version.minor = std::move(minor);
  version.patch = std::move(patch);

  if (!reader.at_end() && reader.peek() == '-') {
    reader.advance();
    // Stops at "+", where build metadata begins. Further hyphens belong to the identifiers:
    // "1.0.0-a-b" has the single identifier "a-b".
    auto pre = TRY(reader.identifiers("pre-release identifier", true, '+'));
    version.pre_release = std::move(pre);
  }
  if (!reader.at_end() && reader.peek() == '+') {
    reader.advance();
    // No section follows build metadata, so a second "+" is an unexpected character. A NUL byte in
    // the text does end the list, but is then refused by the check for leftover text.
    auto build = TRY(reader.identifiers("build metadata", false, '\0'));
    version.build = std::move(build);
  }
  if (!reader.at_end()) {
    return fail("unexpected character " + describe(reader.peek()) + " after patch version number");
  }
  return version;
}

// Joins the fields as they are, without checking them; an empty list leaves out its separator too.
std::string SemVer::to_string() const {
  std::string text = major + "." + minor + "." + patch;
  auto append = [&text](char separator, const std::vector<std::string>& identifiers) {
    if (identifiers.empty()) return;
    text += separator;
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      if (i > 0) text += '.';
      text += identifiers[i];
    }
  };
  append('-', pre_release);
  append('+', build);
  return text;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  // Relies on the parts having no leading zeros, as parse() guarantees; a part filled in by hand
  // must keep to that.
  if (auto order = compare_numbers(a.major, b.major); order != 0) return order;
  if (auto order = compare_numbers(a.minor, b.minor); order != 0) return order;
  if (auto order = compare_numbers(a.patch, b.patch); order != 0) return order;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
  if (a.pre_release.empty()) return std::strong_ordering::greater;
  if (b.pre_release.empty()) return std::strong_ordering::less;
  return compare_identifier_lists(a.pre_release, b.pre_release);
}

// Equal here does not mean the same text: build "01" and "1" have the same value, yet operator==
// tells them apart.
std::strong_ordering compare_build_metadata(const SemVer& a, const SemVer& b) {
  return compare_identifier_lists(a.build, b.build);
}

std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b) {
  if (auto order = compare_precedence(a, b); order != 0) return order;
  return compare_build_metadata(a, b);
}

}  // namespace quorvin
