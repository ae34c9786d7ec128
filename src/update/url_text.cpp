/*
 * Parses a URL text and returns it as the parser serialises it.
 */
#include "update/url_text.h"

#include "base/url/url.h"

namespace quorvin {

Result<std::string> parse_absolute_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return std::move(url).take_error();
  return url->href();
}

}  // namespace quorvin
