// Loads the web-platform-tests data (tests/data/wpt-url). Some files hold lone UTF-16
// surrogate escapes, which script strings turn into U+FFFD before they
// reach a URL parser; the loader does the same so that the JSON library
// (which rejects them) can read the file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/test_data.h"

namespace quorvin::test {

inline bool is_hex4(const std::string& s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

inline unsigned hex4(const std::string& s, std::size_t i) { return std::stoul(s.substr(i + 2, 4), nullptr, 16); }

inline std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (is_hex4(text, i)) {
      const unsigned unit = hex4(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF && is_hex4(text, i + 6) && hex4(text, i + 6) >= 0xDC00 &&
          hex4(text, i + 6) <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 11;
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        out += "\\uFFFD";
        i += 5;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

inline nlohmann::json load_wpt_json(const std::string& name) {
  return nlohmann::json::parse(replace_lone_surrogates(testing::read_test_data("wpt-url/" + name)));
}

}  // namespace quorvin::test
