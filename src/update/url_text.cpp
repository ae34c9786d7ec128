#include "update/url_text.h"

#include "base/url/url.h"

namespace quorvin {

Result<std::string> parse_absolute_url(std::string_view text) {
  auto url = TRY(Url::parse(text));
  return url.href();
}

}  // namespace quorvin
