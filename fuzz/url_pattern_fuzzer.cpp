// URL Pattern construction from a constructor string (with and without a
// base URL) and matching against URL texts.
// Input: pattern \n URL \n base.
#include "base/url/url_pattern.h"
#include "fuzz_check.h"

using quorvin::UrlPattern;
using quorvin::UrlPatternOptions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = quorvin::fuzz::fields(data, size, 3);
  const std::string pattern_text(f[0]);
  std::optional<std::string_view> base;
  if (!f[2].empty()) base = f[2];

  auto pattern = UrlPattern::create(f[0], base);
  if (!pattern) {
    FUZZ_CHECK(!pattern.error().empty(), pattern_text);
    return 0;
  }
  // A compiled pattern's own components compile again as the same pattern.
  // An init's protocol loses one trailing ':', its search one leading '?'
  // and its hash one leading '#' (they may be written as in a URL), so each
  // gets that character back first: a hash component of "#m" is a literal
  // '#' followed by 'm', not the separator.
  quorvin::UrlPatternInit init;
  init.protocol = pattern->protocol() + ":";
  init.username = pattern->username();
  init.password = pattern->password();
  init.hostname = pattern->hostname();
  init.port = pattern->port();
  init.pathname = pattern->pathname();
  init.search = "?" + pattern->search();
  init.hash = "#" + pattern->hash();
  auto again = UrlPattern::create(init);
  FUZZ_CHECK(again, pattern_text + " recompiled: " + (again ? "" : again.error()));
  FUZZ_CHECK(again->pathname() == pattern->pathname() && again->hostname() == pattern->hostname() &&
                 again->search() == pattern->search() && again->hash() == pattern->hash(),
             pattern_text);

  const std::string url(f[1]);
  const bool matched = pattern->test(f[1], base);
  auto result = pattern->exec(f[1], base);
  FUZZ_CHECK(matched == result.has_value(), pattern_text + " against " + url);
  FUZZ_CHECK(again->test(f[1], base) == matched, pattern_text + " recompiled, against " + url);
  if (matched) {
    // What matches with case counting also matches without it.
    auto folding = UrlPattern::create(f[0], base, UrlPatternOptions{true});
    FUZZ_CHECK(folding, pattern_text);
    FUZZ_CHECK(folding->test(f[1], base), pattern_text + " ignoring case, against " + url);
  }
  return 0;
}
