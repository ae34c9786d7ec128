#include "bridge/event_name.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace quorvin {
namespace {

// Letters of every script (the Alphabetic property) and every kind of number
// character: the Unicode meaning of "alphanumeric".
bool is_unicode_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = next_code_point(name, pos);
    if (c == U'-' || c == U'/' || c == U':' || c == U'_') continue;
    if (!is_unicode_alphanumeric(c)) return false;
  }
  return true;
}

}  // namespace quorvin
