/*
 * Checks when and in what order c_ptr hands its pointer to the release function named in its type.
 * The two functions here only record the pointer in a shared vector, which each test clears first.
 */
#include "base/c_ptr.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvin {
namespace {

std::vector<int*> released;
void release_int(int* value) { released.push_back(value); }
int release_int_with_status(int* value) {
  released.push_back(value);
  return -1;
}

TEST(CPtr, ReleasesWhatItOwnsOnceWithTheLibrarysFunction) {
  released.clear();
  int a = 1;
  int b = 2;
  {
    c_ptr<int, release_int> owned(&a);
    owned.reset(&b);
    EXPECT_EQ(released, std::vector<int*>{&a});
    c_ptr<int, release_int_with_status> other(&a);
  }
  // Locals are destroyed in reverse order, so other releases &a before owned releases &b.
  EXPECT_EQ(released, (std::vector<int*>{&a, &a, &b}));
}

TEST(CPtr, ReleasesNothingForNullOrAfterRelease) {
  released.clear();
  int a = 1;
  {
    c_ptr<int, release_int> empty;
    c_ptr<int, release_int> handed_over(&a);
    EXPECT_EQ(handed_over.release(), &a);
  }
  EXPECT_TRUE(released.empty());
}

}  // namespace
}  // namespace quorvin
