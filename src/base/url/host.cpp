#include "base/url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/utf8.h"

namespace quorvin {
namespace url_detail {
namespace {

constexpr bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The same for ASCII bytes as a table: every byte of every host is looked up.
constexpr auto kForbiddenDomainByte = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = is_forbidden_domain_code_point(c);
  return table;
}();

// The UTS #46 processor is immutable after creation and documented as
// thread-safe for conversions, so one instance serves every thread.
const UIDNA* uts46() {
  // A function-local static is initialised once even when threads race. A failed creation is kept
  // as null too, so later calls do not retry and domains that need the processor keep failing.
  static const UIDNA* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional processing, joiner and bidi checks; STD3 rules off
    // because hosts may contain "_" and other characters DNS would refuse.
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// Errors that URL hosts do not treat as failures: hyphen placement is not
// checked, and label/domain lengths only matter to strict (DNS) callers.
constexpr std::uint32_t kIgnoredHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// ASCII-only domains are lowercased and otherwise taken as they are, even
// labels that look like Punycode: browsers resolve such hosts without
// validating them, and so must we to agree on what a URL means.
bool needs_uts46(std::string_view domain) {
  for (char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The system ICU may carry an older Unicode release than browsers do. The
// IDNA mapping changes made since Unicode 15.0 are applied here, before ICU
// sees the text, so that hosts resolve the same way in both:
// default-ignorable code points are dropped instead of refused, and some
// capital letters and compatibility ideographs gained their mappings.
std::optional<std::u32string> newer_idna_mapping(char32_t c) {
  // The range moves by a fixed distance: 0x10A0 becomes 0x2D00 and 0x10C5 becomes 0x2D25. For
  // callers, an empty string from this function means drop the code point, while nullopt means
  // leave it as it is.
  if (c >= 0x10A0 && c <= 0x10C5) return std::u32string(1, c - 0x10A0 + 0x2D00);
  switch (c) {
    case 0x10C7:
      return U"\u2D27";
    case 0x10CD:
      return U"\u2D2D";
    case 0x1E9E:
      return U"\u00DF";
    case 0x04C0:
      return U"\u04CF";
    case 0x2132:
      return U"\u214E";
    case 0x2183:
      return U"\u2184";
    case 0x2F868:
      return U"\u36FC";
    case 0x2F874:
      return U"\u5F53";
    case 0x2F91F:
      return U"\U000243AB";
    case 0x2F95F:
      return U"\u7AEE";
    case 0x2F9BF:
      return U"\u45D7";
    default:
      break;
  }
  const bool ignorable = c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x180E ||
                         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A);
  if (ignorable) return std::u32string();
  return std::nullopt;
}

// Nearly every domain has none of those code points and is then handed on
// as it is.
bool has_newer_idna_mapping(std::string_view domain) {
  std::size_t pos = 0;
  while (pos < domain.size()) {
    if (static_cast<unsigned char>(domain[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (newer_idna_mapping(next_code_point(domain, pos))) return true;
  }
  return false;
}

std::string apply_newer_idna_mappings(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  std::size_t pos = 0;
  while (pos < domain.size()) {
    const char32_t c = next_code_point(domain, pos);
    if (auto mapped = newer_idna_mapping(c)) {
      out += encode_utf8(*mapped);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> domain_to_ascii_impl(std::string_view domain, bool be_strict) {
  std::string result;
  if (!be_strict && !needs_uts46(domain)) {
    result.resize(domain.size());
    std::transform(domain.begin(), domain.end(), result.begin(), [](char c) { return ascii_lower(c); });
  } else {
    std::string mapped;
    if (has_newer_idna_mapping(domain)) {
      mapped = apply_newer_idna_mappings(domain);
      domain = mapped;
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr) return fail("IDNA support unavailable");
    // Room for the usual domain; a longer one is converted again into a
    // buffer of the size ICU asked for.
    std::vector<char> out(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length) + 1);
        continue;
      }
      if (U_FAILURE(status)) return fail("invalid domain");
      std::uint32_t errors = info.errors & ~kIgnoredHyphenErrors;
      if (!be_strict) errors &= ~kLengthErrors;
      if (errors != 0) return fail("invalid domain");
      result.assign(out.data(), static_cast<std::size_t>(length));
      break;
    }
    if (be_strict) {
      // STD3 rules are not enabled in the shared processor; strict callers
      // get them here.
      for (char c : result)
        if (!(is_ascii_lower(c) || is_ascii_digit(c) || c == '-' || c == '.')) return fail("invalid domain");
    }
  }
  if (result.empty()) return fail("empty host");
  return result;
}

namespace {

// Parses one dotted part; nothing on failure, a value above 2^32 is
// clamped (it fails the range check anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Capping at 2^40 keeps the next multiplication, by at most 16, inside 64 bits, and a capped
    // value is still too large for an address.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  // Only the last label counts; a single trailing dot is ignored.
  std::string_view rest = input;
  if (!rest.empty() && rest.back() == '.') {
    if (rest.size() == 1) return false;
    rest.remove_suffix(1);
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // Every form of a number starts with a digit ("0x" too); most last
  // labels are words and end here.
  if (last.empty() || !is_ascii_digit(last[0])) return false;
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::string> parse_ipv4(std::string_view input) {
  // Steps 1-4: the dotted parts, a last empty one dropped; at most four.
  // A fifth part is refused as soon as it is seen, so fixed room is enough.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part = input.substr(start, dot == std::string_view::npos ? input.npos : dot - start);
    if (count == numbers.size()) return fail("invalid IPv4 address");
    const auto number = parse_ipv4_number(part);  // 5
    if (!number) return fail("invalid IPv4 address");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Steps 6-8: every part but the last is one byte; the last fills the rest.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("invalid IPv4 address");
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  // https://url.spec.whatwg.org/#concept-ipv4-serializer
  char text[16];
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    end = std::to_chars(end, text + sizeof text, (address >> shift) & 0xFF).ptr;
    if (shift != 0) *end++ = '.';
  }
  return std::string(text, end);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser, then the serializer;
// the text between the brackets. Step numbers are the standard's; -1 is
// its EOF code point, and a compress of -1 its null.
Result<std::string> parse_ipv6(std::string_view input) {
  // Steps 1-4.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  const Error invalid = fail("invalid IPv6 address");
  // Step 5: a leading "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid;
    p += 2;
    compress = ++piece_index;
  }
  // Step 6: each piece.
  while (at(p) != -1) {
    if (piece_index == 8) return invalid;  // 6.1
    if (at(p) == ':') {                    // 6.2: the one "::" inside
      if (compress != -1) return invalid;
      ++p;
      compress = ++piece_index;
      continue;
    }
    // Steps 6.3-6.4: up to four hex digits.
    int value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_digit_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    // Step 6.5: the digits were the start of a dotted IPv4 tail, which
    // fills the last two pieces.
    if (at(p) == '.') {
      if (length == 0) return invalid;        // 6.5.1
      p -= static_cast<std::size_t>(length);  // 6.5.2
      if (piece_index > 6) return invalid;    // 6.5.3
      int numbers_seen = 0;
      while (at(p) != -1) {  // 6.5.5
        int ipv4_piece = -1;
        if (numbers_seen > 0) {  // 6.5.5.2
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return invalid;
        }
        if (!is_ascii_digit(at(p))) return invalid;  // 6.5.5.3
        while (is_ascii_digit(at(p))) {              // 6.5.5.4: no leading zero, at most 255
          const int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return invalid;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return invalid;
          ++p;
        }
        // Steps 6.5.5.5-6.5.5.7.
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid;  // 6.5.6
      break;                                  // 6.5.7
    } else if (at(p) == ':') {                // 6.6: a separator, not at the end
      ++p;
      if (at(p) == -1) return invalid;
    } else if (at(p) != -1) {  // 6.7
      return invalid;
    }
    // Steps 6.8-6.9.
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Step 7: the pieces after "::" move to the end; the zeros stay between.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {  // step 8
    return invalid;
  }
  // https://url.spec.whatwg.org/#concept-ipv6-serializer, in brackets as
  // the host serializer writes it. Steps 2-3: the first longest run of two
  // or more zero pieces becomes "::".
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;                                                  // step 4
  for (int i = 0; i < 8; ++i) {                                          // step 5
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;  // 5.1
    ignore0 = false;                                                     // 5.2
    if (best_start == i) {                                               // 5.3
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // Step 5.4: the shortest lowercase hexadecimal.
    const std::uint16_t piece = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (piece >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kLowerHexDigits[static_cast<std::size_t>(nibble)]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');  // 5.5
  }
  out.push_back(']');
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) {
    std::size_t pos = 0;
    while (pos < input.size())
      if (is_forbidden_host_code_point(next_code_point(input, pos))) return fail("invalid host character");
    return percent_encode(input, PercentEncodeSet::C0Control);
  }
  // Decoding the percent-decoded bytes as UTF-8 repairs invalid sequences
  // to U+FFFD, which the IDNA step then rejects. Plain ASCII hosts, the
  // usual case, need neither step, nor UTS #46: they are lowercased and
  // checked in one pass, with the same results and errors as the long way.
  if (input.empty()) return fail("empty host");
  std::string lowered(input.size(), '\0');
  // A forbidden byte counts only once the whole host is known to be plain:
  // IDNA mapping can turn "<" and a combining mark after it into a letter.
  bool plain = true, forbidden = false;
  for (std::size_t i = 0; i < input.size() && plain; ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    plain = byte < 0x80 && byte != '%';
    forbidden = forbidden || (plain && kForbiddenDomainByte[byte]);
    lowered[i] = ascii_lower(input[i]);
  }
  if (plain) {
    if (forbidden) return fail("invalid domain character");
    if (ends_in_a_number(lowered)) return parse_ipv4(lowered);
    return lowered;
  }
  // Most hosts that are not plain are merely non-ASCII: valid UTF-8 with
  // nothing to decode, converted where they lie.
  const bool has_escapes = input.find('%') != std::string_view::npos;
  std::string decoded;
  if (has_escapes || !is_valid_utf8(input)) decoded = repair_utf8(has_escapes ? percent_decode(input) : input);
  auto ascii = domain_to_ascii_impl(has_escapes || !decoded.empty() ? std::string_view(decoded) : input, false);
  if (!ascii) return ascii;
  for (char c : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return fail("invalid domain character");
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace url_detail

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  return url_detail::parse_host(input, is_opaque);
}

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  return url_detail::domain_to_ascii_impl(domain, be_strict);
}

}  // namespace quorvin
