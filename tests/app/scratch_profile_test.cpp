#include "app/scratch_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace quorvin {
namespace {

TEST(ScratchProfile, IsPrivateAndGoesWithEverythingInIt) {
  std::string path;
  {
    auto profile = ScratchProfile::create();
    ASSERT_TRUE(profile) << profile.error();
    path = profile->path();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // What the engine leaves there: folders and files at several depths.
    std::filesystem::create_directories(path + "/data/storage");
    std::ofstream(path + "/data/cookies.sqlite") << "x";
    std::ofstream(path + "/data/storage/local") << "y";

    // A moved-from profile removes nothing; the one it moved into does.
    ScratchProfile moved(std::move(profile).value());
    EXPECT_EQ(moved.path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ScratchProfile, TwoRunsNeverShareOne) {
  auto first = ScratchProfile::create();
  auto second = ScratchProfile::create();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
}

}  // namespace
}  // namespace quorvin
