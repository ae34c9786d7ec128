/*
 * Gives a fresh budget a series of crash times for each table row and checks, call by call, which
 * reloads it grants. The times come from the row, so no test waits on a real clock.
 */
#include "shell/crash_reload_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvin {
namespace {

constexpr std::int64_t kSecond = std::int64_t{1000} * 1000;

struct BudgetCase {
  const char* what;
  std::vector<std::int64_t> crashes;  // seconds
  std::vector<bool> reloaded;
};

class CrashReloadBudgetTest : public testing::TestWithParam<BudgetCase> {};

TEST_P(CrashReloadBudgetTest, ReloadsAFewTimesInARowThenStops) {
  CrashReloadBudget budget;
  std::vector<bool> reloaded;
  for (auto second : GetParam().crashes) reloaded.push_back(budget.allow(second * kSecond));
  EXPECT_EQ(reloaded, GetParam().reloaded) << GetParam().what;
}

// In the fourth row the reloads at 0, 1 and 2 use up the three. At 61 those from 0 and 1 are at
// least 60 seconds old and count no more, so two are granted and the third is refused.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashReloadBudgetTest,
    testing::Values(
        BudgetCase{"one crash", {0}, {true}},
        BudgetCase{"a crash loop is cut off after three reloads", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
        BudgetCase{"crashes a minute apart are not in a row", {0, 60, 120, 180, 240}, {true, true, true, true, true}},
        BudgetCase{"reloads come back as the loop ages out, one by one",
                   {0, 1, 2, 3, 61, 61, 61},
                   {true, true, true, false, true, true, false}},
        BudgetCase{"a refusal does not push the next reload further away",
                   {0, 10, 20, 30, 40, 50, 70},
                   {true, true, true, false, false, false, true}}));

}  // namespace
}  // namespace quorvin
