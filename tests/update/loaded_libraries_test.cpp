// The libraries the updater loads when it first needs them: each loads by
// its system name, and one that is missing, or is not the library it
// should be, fails with the text the updater passes on to the user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "update/install/archive_library.h"
#include "update/signing/sodium_library.h"

namespace quorvin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(LoadedLibraries, LoadByTheirSystemNames) {
  EXPECT_TRUE(archive_library());
  EXPECT_TRUE(sodium_library());
}

TEST(LoadedLibraries, FailWithWhatCannotBeDoneAndTheLoadersReason) {
  const std::function<Result<void>(const char*)> archive = [](const char* soname) -> Result<void> {
    TRY(load_archive_library(soname));
    return success();
  };
  const std::function<Result<void>(const char*)> sodium = [](const char* soname) -> Result<void> {
    TRY(load_sodium_library(soname));
    return success();
  };
  struct Case {
    const std::function<Result<void>(const char*)>& load;
    const char* soname;
    std::string prefix;
    std::string reason;
  };
  const Case cases[] = {
      {archive, "libquorvin-absent.so.0", "update packages cannot be unpacked: ",
       "libquorvin-absent.so.0: cannot open shared object file: No such file or directory"},
      {sodium, "libquorvin-absent.so.0", "libsodium is not available: ",
       "libquorvin-absent.so.0: cannot open shared object file: No such file or directory"},
      // Each the other's: found, but without the functions looked up first.
      {archive, kSodiumLibrary, "update packages cannot be unpacked: ", "undefined symbol: archive_read_new"},
      {sodium, kArchiveLibrary, "libsodium is not available: ", "undefined symbol: sodium_init"},
  };
  for (const auto& c : cases) {
    const auto loaded = c.load(c.soname);
    ASSERT_FALSE(loaded) << c.soname;
    EXPECT_THAT(loaded.error(), StartsWith(c.prefix));
    EXPECT_THAT(loaded.error(), HasSubstr(c.reason));
  }
}

}  // namespace
}  // namespace quorvin
