/*
 * Checks how a gzip tar package becomes a directory tree, from the mapping of single entry names
 * to whole archives. Most archives are built in memory with make_tar_gz and one by the real `tar`;
 * extract_package then unpacks the bytes into a directory the test has already created. Results
 * are compared as a whole with describe_tree, and through lstat for modes, times and inodes that
 * the listing does not show. Failing archives are checked for their error, and the hostile ones
 * also for anything changed beside the extraction directory.
 */
#include "update/install/package_extraction.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "install_test_support.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// Reports on a link itself, not on its target. If lstat fails, the failure is recorded and the
// caller gets a zeroed struct, so later comparisons run on defined values.
struct stat lstat_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(PackageExtraction, PathInsidePackageDropsTheFirstComponent) {
  const struct {
    std::string_view entry;
    // An empty string and nullopt differ: "" is the top directory itself, while nullopt means the
    // name is refused. Any ".." is refused, even in "Quorvin/bin/../quorvin", which would stay
    // inside; empty and "." components after the first just vanish.
    std::optional<std::string> expected;
  } cases[] = {
      {"Quorvin/bin/quorvin", "bin/quorvin"},
      {"Quorvin/", ""},
      {"Quorvin", ""},
      {"./bin/quorvin", "bin/quorvin"},  // made with `tar -C dir .`
      {"./", ""},
      {"./Quorvin/bin", "Quorvin/bin"},  // one level too deep; the installer notices
      {"Quorvin//bin/./quorvin", "bin/quorvin"},
      {"Quorvin/bin/../quorvin", std::nullopt},
      {"../x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(path_inside_package(c.entry), c.expected);
  }
}

// An application directory comes out as it was packed: executable bits and
// modification times kept, links kept, setuid and setgid dropped, and the
// top-level directory's own mode given to the extraction directory.
TEST(PackageExtraction, UnpacksABundleKeepingModesAndTimes) {
  ScratchDirectory scratch;
  const fs::path target = scratch.path() / "extract";
  fs::create_directory(target);
  // Two entries test ordering and gaps. "share/" is 0555 yet receives a file afterwards, which an
  // ordinary user could not create if that mode were applied at once. "lib/" has no entry of its
  // own, so it must be created for the files in it.
  const auto package = make_tar_gz({
      directory_entry("Quorvin/", 0750),
      directory_entry("Quorvin/bin/"),
      file_entry("Quorvin/bin/quorvin", "#!/bin/sh\necho 0.1.12\n", 0755, 1600000000),
      file_entry("Quorvin/lib/data.txt", "data", 0640, 1500000000),
      directory_entry("Quorvin/share/", 0555),
      file_entry("Quorvin/share/readme", "read me", 0444),
      symlink_entry("Quorvin/current", "bin/quorvin"),
      hardlink_entry("Quorvin/lib/same.txt", "Quorvin/lib/data.txt"),
      file_entry("Quorvin/helper", "x", 06755),
  });
  auto result = extract_package(package, target);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->has_top_directory);

  const auto executable = lstat_of(target / "bin/quorvin");
  // The mask 07777 keeps setuid, setgid and sticky beside the permission bits, so a special bit
  // that survived would show.
  EXPECT_EQ(executable.st_mode & 07777, 0755u);
  EXPECT_EQ(executable.st_mtim.tv_sec, 1600000000);
  const auto data = lstat_of(target / "lib/data.txt");
  EXPECT_EQ(data.st_mode & 07777, 0640u);
  EXPECT_EQ(data.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(read_file(target / "lib/data.txt"), "data");
  // Equal inode numbers prove a real hard link; a copy would have the same content but its own
  // inode.
  EXPECT_EQ(lstat_of(target / "lib/same.txt").st_ino, data.st_ino);
  EXPECT_EQ(fs::read_symlink(target / "current"), "bin/quorvin");
  EXPECT_EQ(lstat_of(target / "share").st_mode & 07777, 0555u);
  // Packed as 06755: setuid and setgid (06000) are gone and 0755 remains.
  EXPECT_EQ(lstat_of(target / "helper").st_mode & 07777, 0755u);
  EXPECT_EQ(lstat_of(target).st_mode & 07777, 0750u);
  EXPECT_EQ(describe_tree(target),
            (std::vector<std::string>{"bin/", "bin/quorvin = #!/bin/sh\necho 0.1.12\n", "current -> bin/quorvin",
                                      "helper = x", "lib/", "lib/data.txt = data", "lib/same.txt = data", "share/",
                                      "share/readme = read me"}));
}

// `tar -C appdir -czf package .` names entries "./…": the "." takes the
// place of the directory's name, so the files land at the top.
TEST(PackageExtraction, EntriesBeginningWithDotSlashLandAtTheTop) {
  ScratchDirectory scratch;
  write_file(scratch.path() / "app/bin/quorvin", "new", fs::perms(0755));
  write_file(scratch.path() / "app/.quorvin-install-root", "");
  const fs::path package_path = scratch.path() / "package.tar.gz";
  ASSERT_EQ(run_shell("tar -C " + shell_quote((scratch.path() / "app").string()) + " -czf " +
                      shell_quote(package_path.string()) + " ."),
            0);
  const fs::path target = scratch.path() / "extract";
  fs::create_directory(target);
  auto result = extract_package(read_bytes(package_path), target);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(describe_tree(target), (std::vector<std::string>{".quorvin-install-root = ", "bin/", "bin/quorvin = new"}));
  EXPECT_EQ(lstat_of(target / "bin/quorvin").st_mode & 0777, 0755u);
}

// Every hostile archive fails with its own message and writes nothing
// outside the extraction directory.
TEST(PackageExtraction, RefusesEveryWayOut) {
  // Only the number of cases is wanted here. Building the list touches no files, so the path need
  // not exist.
  const std::size_t count = hostile_packages("/unused").size();
  for (std::size_t i = 0; i < count; ++i) {
    ScratchDirectory scratch;
    // The expected errors are compared in full and contain this path, so symbolic links in the
    // scratch path are resolved first.
    const fs::path root = fs::canonical(scratch.path());
    const fs::path outside = root / "outside";
    write_file(outside / "victim", "original");
    const fs::path target = root / "extract";
    fs::create_directory(target);
    // The list is built again for this round's `outside`, and index i still selects the same case.
    const auto hostile = hostile_packages(outside)[i];
    SCOPED_TRACE(hostile.name);

    auto result = extract_package(make_tar_gz(hostile.entries), target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), hostile.expected(target));
    EXPECT_EQ(describe_tree(outside), (std::vector<std::string>{"victim = original"}));
    // Catches new names beside the two directories. What a failed extraction leaves inside
    // "extract" is not checked.
    EXPECT_EQ(entries_except(root, {"extract", "outside"}), std::vector<std::string>{});
  }
}

// A file entry named like an earlier link replaces the link; it is not
// written through it.
TEST(PackageExtraction, AFileReplacesALinkOfTheSameName) {
  ScratchDirectory scratch;
  const fs::path target = scratch.path() / "extract";
  fs::create_directory(target);
  auto result = extract_package(make_tar_gz({directory_entry("Q/"), file_entry("Q/real", "original"),
                                             symlink_entry("Q/link", "real"), file_entry("Q/link", "replaced")}),
                                target);
  ASSERT_TRUE(result) << result.error();
  // Had the file been written through the link, this would read "link -> real" and "real =
  // replaced".
  EXPECT_EQ(describe_tree(target), (std::vector<std::string>{"link = replaced", "real = original"}));
}

TEST(PackageExtraction, ReportsTheArchiveReadersMessageForDamagedPackages) {
  ScratchDirectory scratch;
  const fs::path target = scratch.path() / "extract";
  fs::create_directory(target);
  // The content is long but repeats one byte, so it compresses to very little. The cut below is
  // therefore taken from the compressed size, not from the 100000 bytes.
  auto package = make_tar_gz({directory_entry("Q/"), file_entry("Q/file", std::string(100000, 'x'))});

  const std::string garbage = "this is not a gzip stream";
  auto not_gzip = extract_package({reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()}, target);
  ASSERT_FALSE(not_gzip);
  // Only the presence of a message is required, so its wording may change with the archive
  // library.
  EXPECT_FALSE(not_gzip.error().empty());

  package.resize(package.size() / 2);
  auto truncated = extract_package(package, target);
  ASSERT_FALSE(truncated);
  EXPECT_FALSE(truncated.error().empty());
}

}  // namespace
}  // namespace quorvin
