/*
 * Checks that TRY unwraps a successful Result and otherwise returns its error from the enclosing
 * function. Small producers succeed or fail on a flag, helpers wrap them in TRY, and the tests
 * compare the value or error text that comes out at the end.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvin {
namespace {

Result<int> number(bool ok) {
  if (!ok) return fail("no number");
  return 41;
}

Result<void> check(bool ok) {
  if (!ok) return fail("check failed");
  return success();
}

Result<std::unique_ptr<int>> boxed(bool ok) {
  if (!ok) return fail("no box");
  return std::make_unique<int>(7);
}

// Each helper goes one step further than the last only when TRY let it.
Result<int> plus_one(bool ok) { return TRY(number(ok)) + 1; }

Result<std::string> after_check(bool ok, int& reached) {
  TRY(check(ok));
  // Counts the calls that got past TRY, so a failed check must leave it as it was.
  ++reached;
  return std::string("checked");
}

Result<int> unboxed(bool ok) {
  // A unique_ptr cannot be copied, so this compiles only if TRY moves the value out.
  std::unique_ptr<int> box = TRY(boxed(ok));
  return *box;
}

Result<int> nested(bool inner_ok, bool outer_ok) {
  auto add = [outer_ok](int value) -> Result<int> {
    if (!outer_ok) return fail("outer refused " + std::to_string(value));
    return value + 100;
  };
  // The inner TRY returns from nested before add is called, so with both flags false the error is
  // "no number". With both true, 41 goes in and 141 comes out.
  return TRY(add(TRY(number(inner_ok))));
}

TEST(Try, YieldsTheValueOrPassesTheErrorOnUnchanged) {
  ASSERT_TRUE(plus_one(true));
  EXPECT_EQ(*plus_one(true), 42);
  ASSERT_FALSE(plus_one(false));
  EXPECT_EQ(plus_one(false).error(), "no number");
}

TEST(Try, StopsAtAFailedVoidResult) {
  int reached = 0;
  EXPECT_EQ(*after_check(true, reached), "checked");
  EXPECT_EQ(reached, 1);
  auto failed = after_check(false, reached);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "check failed");
  EXPECT_EQ(reached, 1);
}

TEST(Try, MovesAValueThatCannotBeCopied) {
  EXPECT_EQ(*unboxed(true), 7);
  EXPECT_EQ(unboxed(false).error(), "no box");
}

TEST(Try, NestsWithTheFirstFailureWinning) {
  EXPECT_EQ(*nested(true, true), 141);
  EXPECT_EQ(nested(false, true).error(), "no number");
  EXPECT_EQ(nested(false, false).error(), "no number");
  EXPECT_EQ(nested(true, false).error(), "outer refused 41");
}

TEST(Try, EvaluatesItsExpressionOnce) {
  int calls = 0;
  auto counted = [&calls]() -> Result<int> { return ++calls; };
  auto twice = [&]() -> Result<int> { return TRY(counted()) + TRY(counted()); };
  // 1 + 2, whichever operand runs first; evaluating either expression twice would raise both the
  // sum and the call count.
  EXPECT_EQ(*twice(), 3);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quorvin
