// Semantic Versioning 2.0.0: strict parsing, rendering and ordering.
//
// Numeric parts are kept as decimal digit strings rather than machine
// integers because the grammar puts no bound on their size, and a release
// manifest may legitimately carry a number wider than 64 bits.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvin {

struct SemVer {
  // Decimal digits without leading zeros ("0" for zero).
  std::string major = "0";
  std::string minor = "0";
  std::string patch = "0";
  // Dot-separated identifiers after "-" and "+"; empty when absent.
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // Any thread. Parses the whole text strictly: no "v" prefix, no
  // surrounding white space, no leading zeros in numeric parts. The error
  // text names what was wrong and where, e.g.
  // "invalid leading zero in minor version number".
  static Result<SemVer> parse(std::string_view text);

  // Any thread. The canonical text, "1.2.3-beta.1+build.5".
  std::string to_string() const;

  // Any thread. Equal when every part, build metadata included, is equal.
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Any thread. Precedence as the standard defines it: build metadata is
// ignored, so 1.0.0+a and 1.0.0+b are equivalent.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// Any thread. Orders build metadata alone: identifier by identifier, numeric
// identifiers by value and below alphanumeric ones, alphanumeric ones in
// ASCII order, and a longer list above its own prefix. No metadata sorts
// first.
std::strong_ordering compare_build_metadata(const SemVer& a, const SemVer& b);

// Any thread. Precedence first, then build metadata as the tie-break; the
// updater uses this to decide whether a release is newer, so that 1.2.3+2
// counts as newer than 1.2.3+1.
std::strong_ordering compare_with_build(const SemVer& a, const SemVer& b);

}  // namespace quorvin
