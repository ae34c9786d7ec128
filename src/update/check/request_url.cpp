/*
 * Fills an endpoint's placeholders with this platform's values and parses the outcome as a URL.
 * Only the version is percent-encoded; the other values go in as they stand.
 */
#include "update/check/request_url.h"

#include <utility>

#include "base/url/percent_encoding.h"
#include "base/url/url.h"

namespace quorvin {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    // Continues after the inserted text, so a value that contains `from` cannot loop forever.
    // `from` must not be empty.
    position += to.size();
  }
}

}  // namespace

std::string encode_version_for_url(std::string_view version) {
  std::string encoded;
  for (char c : version) {
    // As a signed char, a byte from 0x80 up would be negative and pass the <= 0x1F test; unsigned,
    // it is copied unchanged.
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1F || byte == 0x7F || c == '+') {
      append_percent_escaped(encoded, byte);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

Result<std::string> form_request_url(std::string_view endpoint, const PlaceholderValues& values) {
  std::string version = encode_version_for_url(values.current_version);
  const std::pair<std::string_view, const std::string*> replacements[] = {
      {"%7B%7Bcurrent_version%7D%7D", &version},
      {"%7B%7Btarget%7D%7D", &values.target},
      {"%7B%7Barch%7D%7D", &values.arch},
      {"%7B%7Bbundle_type%7D%7D", &values.bundle_type},
      {"{{current_version}}", &version},
      {"{{target}}", &values.target},
      {"{{arch}}", &values.arch},
      {"{{bundle_type}}", &values.bundle_type},
  };
  std::string url(endpoint);
  for (const auto& [placeholder, value] : replacements) replace_all(url, placeholder, *value);
  // Parsing comes last, so the inserted values are checked too. "/{{target}}/{{current_version}}"
  // with linux and 1.2.3+b5 has become "/linux/1.2.3%2Bb5" by now.
  auto parsed = TRY(Url::parse(url));
  return parsed.href();
}

}  // namespace quorvin
