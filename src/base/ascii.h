// ASCII-only text helpers for protocol tokens such as header names, where
// locale-dependent case mapping would be wrong.
#pragma once

#include <string>
#include <string_view>

namespace quorvin {

// Any thread. `text` with A-Z turned into a-z and every other byte kept.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quorvin
