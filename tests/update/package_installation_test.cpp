#include "update/install/package_installation.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "install_test_support.h"
#include "update/install/install_root_marker.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

const std::vector<std::string> kOldTree = {".quorvin-install-root = ", "bin/", "bin/quorvin = 0.1.11", "share/",
                                           "share/old-only = gone after the update"};
const std::vector<std::string> kNewTree = {".quorvin-install-root = ", "bin/", "bin/quorvin = 0.1.12", "lib/",
                                           "lib/libnew.so = new"};

std::vector<std::uint8_t> new_version_package() {
  return make_tar_gz({
      directory_entry("Quorvin/", 0755),
      file_entry("Quorvin/.quorvin-install-root", ""),
      directory_entry("Quorvin/bin/"),
      file_entry("Quorvin/bin/quorvin", "0.1.12", 0755, 1600000000),
      file_entry("Quorvin/lib/libnew.so", "new"),
  });
}

// An installed 0.1.11 in `parent`/`name`, and an "outside" directory beside
// it that no installation may touch.
struct InstalledApp {
  ScratchDirectory scratch;
  fs::path parent;
  fs::path root;

  explicit InstalledApp(const std::string& name = "Quorvin") {
    parent = fs::canonical(scratch.path()) / "apps";
    root = parent / name;
    write_file(root / std::string(kInstallRootMarker), "");
    write_file(root / "bin/quorvin", "0.1.11", fs::perms(0755));
    write_file(root / "share/old-only", "gone after the update");
    write_file(parent / "outside/victim", "original");
  }

  std::vector<std::string> tree() const { return describe_tree(root); }
  // Whatever an installation left beside the install root.
  std::vector<std::string> leftovers() const { return entries_except(parent, {root.filename().string(), "outside"}); }
  void expect_outside_untouched() const {
    EXPECT_EQ(describe_tree(parent / "outside"), (std::vector<std::string>{"victim = original"}));
  }
};

InstallOptions with_faults(InstallFaults faults) {
  InstallOptions options;
  options.faults = std::move(faults);
  return options;
}

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(PackageInstallation, ReplacesTheInstallRootAndLeavesNothingBehind) {
  InstalledApp app;
  fs::permissions(app.root, fs::perms(0700));
  auto installed = install_package(app.root, new_version_package());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(app.tree(), kNewTree);
  EXPECT_EQ(mode_of(app.root / "bin/quorvin"), 0755u);
  EXPECT_EQ(mode_of(app.root), 0755u);  // the package's own top directory
  EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
}

// A package made from inside the directory (`tar -C dir .`) installs alike;
// one whose entries begin with "./Name/" would put everything one level too
// deep, and is refused because its top holds no marker.
TEST(PackageInstallation, DotSlashPackages) {
  {
    InstalledApp app;
    fs::path tree = app.scratch.path() / "tree";
    write_file(tree / ".quorvin-install-root", "");
    write_file(tree / "bin/quorvin", "0.1.12", fs::perms(0755));
    write_file(tree / "lib/libnew.so", "new");
    const fs::path package = app.scratch.path() / "package.tar.gz";
    ASSERT_EQ(run_shell("tar -C " + shell_quote(tree.string()) + " -czf " + shell_quote(package.string()) + " ."), 0);
    auto installed = install_package(app.root, read_bytes(package));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(app.tree(), kNewTree);
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
  }
  {
    InstalledApp app;
    auto installed = install_package(app.root, make_tar_gz({directory_entry("./"), directory_entry("./Quorvin/"),
                                                            file_entry("./Quorvin/.quorvin-install-root", ""),
                                                            file_entry("./Quorvin/bin/quorvin", "0.1.12", 0755)}));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "The update package holds no `.quorvin-install-root` at its top level, so it was not made from an "
              "application directory");
    EXPECT_EQ(app.tree(), kOldTree);
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
  }
}

TEST(PackageInstallation, RefusesADirectoryWithoutTheMarker) {
  InstalledApp app;
  fs::remove(app.root / std::string(kInstallRootMarker));
  const auto before = app.tree();
  auto installed = install_package(app.root, new_version_package());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "The application directory `" + app.root.string() +
                                   "` cannot be updated: it holds no `.quorvin-install-root` marker, so it may be "
                                   "shared with other programs; reinstall the application from a release package");
  EXPECT_EQ(app.tree(), before);
  EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
}

// Hostile packages fail, write nothing outside, and leave the installed
// application as it was.
TEST(PackageInstallation, HostilePackagesLeaveTheInstalledAppUnchanged) {
  const std::size_t count = hostile_packages("/unused").size();
  for (std::size_t i = 0; i < count; ++i) {
    InstalledApp app;
    const auto hostile = hostile_packages(app.parent / "outside")[i];
    SCOPED_TRACE(hostile.name);
    auto installed = install_package(app.root, make_tar_gz(hostile.entries));
    ASSERT_FALSE(installed);
    EXPECT_EQ(app.tree(), kOldTree);
    app.expect_outside_untouched();
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
  }
}

TEST(PackageInstallation, DamagedPackageLeavesTheInstalledAppUnchanged) {
  InstalledApp app;
  auto package = new_version_package();
  package.resize(package.size() - 30);
  ASSERT_FALSE(install_package(app.root, package));
  EXPECT_EQ(app.tree(), kOldTree);
  EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
}

Result<void> injected(InstallStage) { return fail("injected failure"); }

InstallFaults failing_at(InstallStage stage) {
  InstallFaults faults;
  faults.at_stage = [stage](InstallStage reached) { return reached == stage ? injected(reached) : success(); };
  return faults;
}

// Each stage fails in turn, on the exchanging swap and on the two-rename
// fallback: afterwards the old tree is whole and no temporary directory is
// left.
TEST(PackageInstallation, AFailureAtAnyStageKeepsTheOldVersion) {
  struct Case {
    std::string name;
    InstallFaults faults;
    std::string expected;
  };
  std::vector<Case> cases;
  for (const auto stage : {InstallStage::Prepared, InstallStage::Extracted, InstallStage::Swapped}) {
    cases.push_back(
        {"exchange, stage " + std::to_string(static_cast<int>(stage)), failing_at(stage), "injected failure"});
    auto renames = failing_at(stage);
    renames.exchange_errno = EINVAL;
    cases.push_back({"two renames, stage " + std::to_string(static_cast<int>(stage)), renames, "injected failure"});
  }
  auto moved_aside = failing_at(InstallStage::MovedAside);
  moved_aside.exchange_errno = EINVAL;
  cases.push_back({"two renames, between the renames", moved_aside, "injected failure"});

  InstallFaults exchange_fails;
  exchange_fails.exchange_errno = EIO;
  cases.push_back({"exchange fails", exchange_fails,
                   "Failed to put the new version in place at `{root}`: " + std::string(std::strerror(EIO))});
  InstallFaults aside_fails;
  aside_fails.exchange_errno = EINVAL;
  aside_fails.move_aside_errno = EBUSY;
  cases.push_back({"moving the old tree aside fails", aside_fails,
                   "Failed to move `{root}` aside: " + std::string(std::strerror(EBUSY))});
  InstallFaults place_fails;
  place_fails.exchange_errno = EINVAL;
  place_fails.place_errno = ENOSPC;
  cases.push_back({"putting the new tree in place fails", place_fails,
                   "Failed to put the new version in place at `{root}`: " + std::string(std::strerror(ENOSPC))});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledApp app;
    auto installed = install_package(app.root, new_version_package(), with_faults(c.faults));
    ASSERT_FALSE(installed);
    std::string expected = c.expected;
    if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, app.root.string());
    EXPECT_EQ(installed.error(), expected);
    EXPECT_EQ(app.tree(), kOldTree);
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
  }
}

TEST(PackageInstallation, TwoRenameFallbackInstalls) {
  InstalledApp app;
  InstallFaults faults;
  faults.exchange_errno = EINVAL;
  auto installed = install_package(app.root, new_version_package(), with_faults(faults));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(app.tree(), kNewTree);
  EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
}

// The process dies between two stages (a child that installs and _exit()s
// at the stage). The install root then holds a whole version, never none
// and never a mix; the leftovers are cleared by the next start's recovery.
TEST(PackageInstallation, AProcessKilledBetweenStagesLeavesAWholeVersion) {
  struct Case {
    InstallStage stage;
    bool two_renames;
    const std::vector<std::string>* expected;
  };
  const Case cases[] = {
      {InstallStage::Prepared, false, &kOldTree}, {InstallStage::Extracted, false, &kOldTree},
      {InstallStage::Swapped, false, &kNewTree},  {InstallStage::Prepared, true, &kOldTree},
      {InstallStage::Extracted, true, &kOldTree}, {InstallStage::MovedAside, true, &kOldTree},
      {InstallStage::Swapped, true, &kNewTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.stage)) + (c.two_renames ? " two renames" : " exchange"));
    InstalledApp app;
    const auto package = new_version_package();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallOptions options;
      options.faults.exchange_errno = c.two_renames ? EINVAL : 0;
      options.faults.at_stage = [&](InstallStage reached) -> Result<void> {
        if (reached == c.stage) ::_exit(0);
        return success();
      };
      (void)install_package(app.root, package, options);
      ::_exit(1);  // the stage was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    if (c.stage != InstallStage::MovedAside) {
      EXPECT_EQ(app.tree(), *c.expected);
    } else {
      // The one moment a file system without an atomic exchange has no
      // tree in place; the old one waits in the backup directory.
      EXPECT_EQ(app.tree(), std::vector<std::string>{"<missing>"});
    }
    EXPECT_NE(app.leftovers(), std::vector<std::string>{});

    recover_interrupted_installations(app.root);
    EXPECT_EQ(app.tree(), *c.expected);
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});

    auto again = install_package(app.root, package);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(app.tree(), kNewTree);
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
  }
}

// Recovery leaves a live installation's work directory alone.
TEST(PackageInstallation, RecoveryKeepsALiveInstallationsWork) {
  InstalledApp app;
  const auto package = PackageFile::from_bytes(new_version_package());
  ASSERT_TRUE(package);
  auto prepared = Installation::prepare(app.root, *package, {});
  ASSERT_TRUE(prepared) << prepared.error();
  recover_interrupted_installations(app.root);
  EXPECT_TRUE(fs::exists(prepared->work_directory()));
  ASSERT_TRUE(prepared->swap());
  prepared->clean_up();
  EXPECT_EQ(app.tree(), kNewTree);
  EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
}

TEST(PackageInstallation, EachStageCanBeUndone) {
  InstalledApp app;
  {
    const auto package = PackageFile::from_bytes(new_version_package());
    ASSERT_TRUE(package);
    auto prepared = Installation::prepare(app.root, *package, {});
    ASSERT_TRUE(prepared) << prepared.error();
    ASSERT_TRUE(prepared->swap());
    EXPECT_EQ(app.tree(), kNewTree);
    ASSERT_TRUE(prepared->undo_swap());
    EXPECT_EQ(app.tree(), kOldTree);
  }  // clean-up without a swap
  EXPECT_EQ(app.tree(), kOldTree);
  EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
}

// Where the swap is refused for want of permission, the tree unpacked on the
// user's side is thrown away and the package goes to the privileged step
// (see privileged_install_test.cpp for the step itself). A stand-in that
// refuses as pkexec does, a program named without a path, or a helper the
// user could have changed: the old tree stays and nothing is left.
TEST(PackageInstallation, RefusedPrivilegesLeaveTheOldVersion) {
  struct Case {
    std::string name;
    std::string program_script;  // empty: the program is "pkexec", by name
    std::string helper;          // empty: a copy of `true` the test owns
    int exchange_errno;
    int move_aside_errno;
  };
  const Case cases[] = {
      {"prompt dismissed",
       "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n", "", EACCES, 0},
      {"no authentication agent, after the two-rename path was refused", "#!/bin/sh\nexit 127\n", "", EINVAL, EPERM},
      {"privilege program found through PATH", "", "", EACCES, 0},
      {"helper on a relative path", "#!/bin/sh\nexec \"$@\"\n", "quorvin", EACCES, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledApp app("Bob's Quorvin");
    InstallOptions options;
    if (c.program_script.empty()) {
      options.privilege_program = "pkexec";
    } else {
      const fs::path program = app.scratch.path() / "fake-pkexec";
      write_file(program, c.program_script, fs::perms(0755));
      options.privilege_program = program;
    }
    options.privileged_helper = c.helper.empty() ? fs::path("/bin/true") : fs::path(c.helper);
    options.faults.exchange_errno = c.exchange_errno;
    options.faults.move_aside_errno = c.move_aside_errno;
    auto installed = install_package(app.root, new_version_package(), options);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Failed to move the new app into place");
    EXPECT_EQ(app.tree(), kOldTree);
    app.expect_outside_untouched();
    EXPECT_EQ(app.leftovers(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quorvin
