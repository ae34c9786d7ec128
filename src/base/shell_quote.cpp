/*
 * Wraps a text in single quotes for the shell; an empty text gives '', still one word.
 */
#include "base/shell_quote.h"

namespace quorvin {

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace quorvin
