// Semantic versions: parsing, the text round trip and the orderings.
// Input: version \n version.
#include "base/semver.h"
#include "fuzz_check.h"

using quorvin::SemVer;

namespace {

// Maps an ordering to -1, 0 or 1, so that a swapped comparison can be tested by negating it.
int sign(std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = quorvin::fuzz::fields(data, size, 2);
  auto a = SemVer::parse(f[0]);
  auto b = SemVer::parse(f[1]);
  // Each version that parsed is checked alone, even when the other was refused. The pointers lead
  // to results, so **parsed is the version itself.
  for (const auto* parsed : {&a, &b}) {
    if (!*parsed) continue;
    const std::string text = (*parsed)->to_string();
    auto again = SemVer::parse(text);
    FUZZ_CHECK(again && again->to_string() == text, text);
    FUZZ_CHECK(sign(quorvin::compare_with_build(**parsed, *again)) == 0, text);
  }
  if (!a || !b) return 0;
  const std::string pair = a->to_string() + " and " + b->to_string();
  // Swapping the operands must flip the sign: if a against b gives -1, b against a must give 1,
  // and a tie stays 0.
  FUZZ_CHECK(sign(quorvin::compare_precedence(*a, *b)) == -sign(quorvin::compare_precedence(*b, *a)), pair);
  FUZZ_CHECK(sign(quorvin::compare_with_build(*a, *b)) == -sign(quorvin::compare_with_build(*b, *a)), pair);
  // Build metadata only breaks ties of precedence.
  if (sign(quorvin::compare_precedence(*a, *b)) != 0) {
    FUZZ_CHECK(sign(quorvin::compare_with_build(*a, *b)) == sign(quorvin::compare_precedence(*a, *b)), pair);
  }
  // Equal texts must tie even with build metadata counted.
  if (a->to_string() == b->to_string()) FUZZ_CHECK(sign(quorvin::compare_with_build(*a, *b)) == 0, pair);
  return 0;
}
