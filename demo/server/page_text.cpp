/*
 * Builds page text and reads values out of request text, each in one pass from left to right. The
 * functions share no state, so their order is up to the caller. A cookie value is cut out as a
 * view into the header and copied only when its name matches.
 */
#include "page_text.h"

#include "base/ascii.h"

namespace quorvin::demo {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Inserted values are not scanned again, so a "{{" inside one stays literal. For "a{{x}}b", open
// is 1, close is 4, the key is "x" and pos moves to 6.
std::string fill_template(std::string page, const std::map<std::string, std::string>& values) {
  std::string out;
  out.reserve(page.size());
  size_t pos = 0;
  while (true) {
    size_t open = page.find("{{", pos);
    if (open == std::string::npos) break;
    size_t close = page.find("}}", open + 2);
    if (close == std::string::npos) break;
    out.append(page, pos, open - pos);
    auto it = values.find(page.substr(open + 2, close - open - 2));
    if (it != values.end()) {
      out += it->second;
    } else {
      out.append(page, open, close + 2 - open);
    }
    pos = close + 2;
  }
  out.append(page, pos, std::string::npos);
  return out;
}

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    // The header advances before the checks, so that the continue below cannot loop on the same
    // pair.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(pair.substr(0, eq)) == name) {
      std::string_view value = trim(pair.substr(eq + 1));
      // The size test keeps a lone quote from counting as both ends.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string user_name_from(std::string_view text) {
  std::string name;
  for (char c : text) {
    const bool allowed = is_ascii_alphanumeric(c) || c == '.' || c == '_' || c == '-';
    if (allowed) name += c;
    // Dropped characters don't count towards the limit.
    if (name.size() == 64) break;
  }
  return name;
}

}  // namespace quorvin::demo
