// URL Pattern construction from a constructor string (with and without a
// base URL) and matching against URL texts.
// Input: pattern \n URL \n base.
//
// Invariants checked on every input:
// - a refused pattern says why (a non-empty message);
// - test() and exec() agree on every URL;
// - a pattern that matches with case counting also matches ignoring case;
// - recompiling a pattern from its own components is a fixed point from the
//   second round on: same components, same matches.
// Relaxed, because the URL Pattern algorithms themselves do not keep them
// (each relaxation followed a counter-example the fuzzer found):
// - the first recompilation may fail (a hostname written `\[` counts as an
//   IPv6 pattern, but its pattern string is a bare `[`, which does not);
// - the first recompilation may change what a pattern matches (an empty
//   group is dropped and joins two fixed texts whose canonical form
//   together differs; a fixed text that canonicalises to nothing leaves a
//   name and a wildcard side by side, which read back as one), so the
//   original's matches are compared with neither recompiled pattern.
// The patterns the permission table ships keep the strict form: a unit
// test (RemotePattern.EveryShippedPatternRecompilesToTheSameMatches)
// checks that each recompiles to the same matches.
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
  // A compiled pattern's own components compile again, and from the second
  // round on they are a fixed point. The first round may change what they
  // mean: an empty group (`{}*`) is dropped, which can join two fixed texts
  // whose canonical form together differs ("//" then "." becomes "//.", and
  // a path loses its "." segment), and a fixed text that canonicalises to
  // nothing (tabs) leaves `:a` and `*` side by side, which read back as one
  // repeated name `:a*`. So the original's matches are compared with none of
  // them. An init's protocol loses one trailing ':', its search one leading
  // '?' and its hash one leading '#' (they may be written as in a URL), so
  // each gets that character back first: a hash component of "#m" is a
  // literal '#' followed by 'm', not the separator.
  const auto recompile = [&](const UrlPattern& from) {
    quorvin::UrlPatternInit init;
    init.protocol = from.protocol() + ":";
    init.username = from.username();
    init.password = from.password();
    init.hostname = from.hostname();
    init.port = from.port();
    init.pathname = from.pathname();
    init.search = "?" + from.search();
    init.hash = "#" + from.hash();
    return UrlPattern::create(init);
  };
  const auto same = [](const UrlPattern& a, const UrlPattern& b) {
    return a.protocol() == b.protocol() && a.username() == b.username() && a.password() == b.password() &&
           a.hostname() == b.hostname() && a.port() == b.port() && a.pathname() == b.pathname() &&
           a.search() == b.search() && a.hash() == b.hash();
  };
  // The first round may also fail: a hostname written `\[` counts as an
  // IPv6 pattern, but its pattern string is a bare `[`, which does not.
  auto again = recompile(*pattern);
  if (!again) return 0;
  auto third = recompile(*again);
  FUZZ_CHECK(third, pattern_text + " recompiled twice: " + (third ? "" : third.error()));
  FUZZ_CHECK(same(*third, *again), pattern_text);

  const std::string url(f[1]);
  const bool matched = pattern->test(f[1], base);
  auto result = pattern->exec(f[1], base);
  FUZZ_CHECK(matched == result.has_value(), pattern_text + " against " + url);
  FUZZ_CHECK(third->test(f[1], base) == again->test(f[1], base), pattern_text + " recompiled, against " + url);
  if (matched) {
    // What matches with case counting also matches without it.
    auto folding = UrlPattern::create(f[0], base, UrlPatternOptions{true});
    FUZZ_CHECK(folding, pattern_text);
    FUZZ_CHECK(folding->test(f[1], base), pattern_text + " ignoring case, against " + url);
  }
  return 0;
}
