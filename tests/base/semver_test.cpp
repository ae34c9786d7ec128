/*
 * Checks SemVer parsing, rendering and both orderings, partly on JSON lists read from the semver
 * test data and partly on small tables written here. The comparison tests build their operands
 * with must_parse, which reports a bad version as a failure of the running test.
 * compare_precedence is expected to ignore build metadata, while compare_with_build uses it to
 * break ties.
 */
#include "base/semver.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_data.h"

namespace quorvin {
namespace {

nlohmann::json load(const std::string& name) {
  return nlohmann::json::parse(testing::read_test_data("semver/" + name));
}

// -1, 0 or 1, so that failures print readably.
int sign(std::strong_ordering order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failure the
// caller goes on with a default SemVer, so a comparison failing right after a parse failure may be
// just its consequence.
SemVer must_parse(const std::string& text) {
  auto version = SemVer::parse(text);
  EXPECT_TRUE(version.ok()) << text << ": " << (version ? "" : version.error());
  return version ? *version : SemVer{};
}

TEST(SemVer, AcceptsEveryValidVersionAndRendersItBack) {
  auto cases = load("valid.json");
  // Without this an empty list would pass with nothing checked.
  ASSERT_GT(cases.size(), 0u);
  for (const auto& entry : cases) {
    const std::string text = entry["version"];
    auto version = SemVer::parse(text);
    ASSERT_TRUE(version.ok()) << text << ": " << version.error();
    EXPECT_EQ(version->to_string(), text);
  }
}

TEST(SemVer, RefusesEveryInvalidVersion) {
  auto cases = load("invalid.json");
  ASSERT_GT(cases.size(), 0u);
  for (const auto& entry : cases) {
    const std::string text = entry["version"];
    auto version = SemVer::parse(text);
    EXPECT_FALSE(version.ok()) << "accepted: \"" << text << "\"";
    if (!version.ok()) {
      // The list holds no expected messages, so here it is enough that there is one.
      EXPECT_FALSE(version.error().empty());
    }
  }
}

// Every pair drawn from two different groups is ordered like the groups, and
// every pair inside a group has equal precedence.
TEST(SemVer, PrecedenceFollowsTheOrderedGroups) {
  auto groups = load("precedence-order.json")["equal_precedence_groups_ascending"];
  std::vector<std::vector<SemVer>> parsed;
  for (const auto& group : groups) {
    parsed.emplace_back();
    for (const auto& text : group) parsed.back().push_back(must_parse(text));
  }
  // The loops visit both orders of a pair and each version against itself, but the counter takes
  // just i < j. Groups of 2 and 3 versions make 25 comparisons and 6 strict pairs.
  int strict_pairs = 0;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    for (std::size_t j = 0; j < parsed.size(); ++j) {
      for (const auto& a : parsed[i]) {
        for (const auto& b : parsed[j]) {
          int expected = i < j ? -1 : (i > j ? 1 : 0);
          EXPECT_EQ(sign(compare_precedence(a, b)), expected) << a.to_string() << " vs " << b.to_string();
          if (i < j) ++strict_pairs;
        }
      }
    }
  }
  // Pins the size of the data: adding or removing a version in the file changes this number.
  EXPECT_EQ(strict_pairs, 1840);
}

TEST(SemVer, PrecedenceChainsAndPairs) {
  auto data = load("precedence-pairs.json");
  for (const auto& chain : data["spec_precedence_chains_ascending"]) {
    // Neighbours alone are compared, so a chain of four versions gives three checks.
    for (std::size_t i = 1; i < chain.size(); ++i) {
      EXPECT_EQ(sign(compare_precedence(must_parse(chain[i - 1]), must_parse(chain[i]))), -1)
          << chain[i - 1] << " < " << chain[i];
    }
  }
  for (const char* key : {"spec_prerelease_examples_valid", "spec_build_metadata_examples_valid"}) {
    // The result is dropped because the check is the EXPECT inside must_parse.
    for (const auto& text : data[key]) must_parse(text);
  }
  for (const auto& pair : data["node_semver_greater_than_pairs"]) {
    // Both directions are tried, so an order that answers 1 whatever its arguments would fail.
    EXPECT_EQ(sign(compare_precedence(must_parse(pair[0]), must_parse(pair[1]))), 1) << pair[0] << " > " << pair[1];
    EXPECT_EQ(sign(compare_precedence(must_parse(pair[1]), must_parse(pair[0]))), -1) << pair[1] << " < " << pair[0];
  }
  for (const auto& pair : data["node_semver_equal_precedence_pairs"]) {
    EXPECT_EQ(sign(compare_precedence(must_parse(pair[0]), must_parse(pair[1]))), 0) << pair[0] << " = " << pair[1];
  }
}

// The updater's "is newer" order: precedence, then build metadata.
TEST(SemVer, BuildMetadataBreaksPrecedenceTies) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // For compare_precedence 1.2.3+2 and 1.2.3+1 are equal; here the 2 decides. A result of 0 does
  // not mean equal texts, as +007 and +7 show.
  const Case cases[] = {
      {"1.2.4", "1.2.3", 1},
      {"1.2.3", "1.2.3", 0},
      {"1.2.3-beta.1", "1.2.3", -1},
      {"1.2.3+2", "1.2.3+1", 1},
      {"1.2.3+1", "1.2.3", 1},      // a longer list wins
      {"1.2.3+10", "1.2.3+9", 1},   // numerically, not as text
      {"1.2.3+a", "1.2.3+999", 1},  // alphanumeric above numeric
      {"1.2.3+build.b", "1.2.3+build.a", 1},
      {"1.2.3+B", "1.2.3+a", -1},  // ASCII order
      {"1.2.3+build.1.1", "1.2.3+build.1", 1},
      {"1.2.3+007", "1.2.3+7", 0},  // same value
      {"1.2.4+1", "1.2.3+9", 1},    // precedence decides first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_with_build(must_parse(c.a), must_parse(c.b))), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(SemVer, NumbersWiderThanSixtyFourBitsCompareByValue) {
  auto huge = must_parse("99999999999999999999999.999999999999999999.99999999999999999");
  // The major number is compared as text, since this value does not fit in 64 bits.
  EXPECT_EQ(huge.major, "99999999999999999999999");
  EXPECT_EQ(sign(compare_precedence(huge, must_parse("18446744073709551615.0.0"))), 1);
  // These are 2^64 and 2^64 - 1. Wrapping would turn the first into 0 and reverse the order, and
  // clamping to 64 bits would make them equal.
  EXPECT_EQ(
      sign(compare_precedence(must_parse("1.2.3-18446744073709551616"), must_parse("1.2.3-18446744073709551615"))), 1);
}

TEST(SemVer, ErrorsSayWhatWasWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The whole message is compared, including the offending character and the part of the version
  // being read, so any rewording must be repeated here.
  const Case cases[] = {
      {"", "empty string, expected a semantic version"},
      {"1.2", "unexpected end of input after minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"1.2.3-a_b", "unexpected character '_' in pre-release identifier"},
  };
  for (const auto& c : cases) {
    auto version = SemVer::parse(c.text);
    ASSERT_FALSE(version.ok()) << c.text;
    EXPECT_EQ(version.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace quorvin
