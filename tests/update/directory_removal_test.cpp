#include "update/install/directory_removal.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "install_test_support.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A folder of the tree is swapped for a symbolic link to a read-only
// directory elsewhere just before the removal enters it (and a link to the
// same place already sits in the tree). The tree goes; what the links
// point at keeps its files and its mode.
TEST(DirectoryRemoval, AFolderSwappedForALinkLeadsTheRemovalNowhere) {
  ScratchDirectory scratch;
  const fs::path tree = scratch.path() / "tree";
  const fs::path outside = scratch.path() / "outside";
  write_file(tree / "a/file", "1");
  write_file(tree / "swapped/deeper/file", "2");
  write_file(outside / "keep", "kept");
  write_file(outside / "sub/keep", "kept too");
  fs::create_directory_symlink(outside, tree / "a/link");
  fs::permissions(outside, fs::perms(0555));
  const auto before = describe_tree(outside);

  int swaps = 0;
  remove_tree(tree, [&](int parent_fd, const std::string& name) {
    if (name != "swapped") return;
    ++swaps;
    fs::remove_all(tree / name);
    ASSERT_EQ(::symlinkat(outside.c_str(), parent_fd, name.c_str()), 0);
  });
  EXPECT_EQ(swaps, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(describe_tree(outside), before);
  EXPECT_EQ(mode_of(outside), 0555u);
  fs::permissions(outside, fs::perms(0755));
}

// A user removes a tree of their own whose folders they may not write,
// read or search (a package may carry such modes): the removal gives the
// owner those bits through each folder's own descriptor and removes it all.
TEST(DirectoryRemoval, AUsersReadOnlyFoldersAreRemovedWhole) {
  ScratchDirectory scratch;
  fs::permissions(scratch.path(), fs::perms(0755));
  const fs::path parent = scratch.path() / "users";
  const fs::path tree = parent / "tree";
  write_file(tree / "read-only/file", "1");
  write_file(tree / "no-access/file", "2");
  write_file(tree / "write-only/sub/file", "3");
  ASSERT_EQ(run_shell("chown -R 65534:65534 " + shell_quote(parent.string())), 0);
  fs::permissions(tree / "read-only", fs::perms(0555));
  fs::permissions(tree / "no-access", fs::perms(0));
  fs::permissions(tree / "write-only", fs::perms(0300));
  fs::permissions(tree, fs::perms(0500));

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    remove_tree(tree);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

}  // namespace
}  // namespace quorvin
