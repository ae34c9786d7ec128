// The application directory as the unit of update: the updater replaces a
// directory only when it holds nothing but the application, and the
// installer refuses a package that would leave nothing to start.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "install_test_support.h"
#include "update/install/install_preflight.h"
#include "update/install/install_root_marker.h"
#include "update/install/package_installation.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

// What `cmake --install --prefix` stages, the marker listing every file.
const char* kListing =
    "quorvin\n"
    "register-desktop\n"
    "share/applications/com.oskvargroup.quorvin.desktop\n"
    "share/icons/hicolor/32x32/apps/com.oskvargroup.quorvin.png\n"
    "share/metainfo/com.oskvargroup.quorvin.metainfo.xml\n";

void stage_application(const fs::path& root) {
  write_file(root / ".quorvin-install-root", kListing);
  write_file(root / "quorvin", "0.1.11", fs::perms(0755));
  write_file(root / "register-desktop", "#!/bin/sh\n", fs::perms(0755));
  write_file(root / "share/applications/com.oskvargroup.quorvin.desktop", "[Desktop Entry]\n");
  write_file(root / "share/icons/hicolor/32x32/apps/com.oskvargroup.quorvin.png", "png");
  write_file(root / "share/metainfo/com.oskvargroup.quorvin.metainfo.xml", "<component/>");
}

TEST(ApplicationDirectory, OnlyADirectoryHoldingNothingButTheApplicationIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> arrange;
    std::string offending;  // empty: accepted
  };
  const auto not_part = [](const std::string& path) {
    return "`" + path +
           "` in it is not part of the application, so the directory may be shared with other "
           "programs; reinstall the application into a directory of its own";
  };
  const std::vector<Case> cases = {
      {"as staged", [](const fs::path&) {}, ""},
      {"another program beside it",
       [](const fs::path& root) { write_file(root / "other-program", "x", fs::perms(0755)); },
       not_part("other-program")},
      {"another desktop entry in its share folder",
       [](const fs::path& root) { write_file(root / "share/applications/other.desktop", "x"); },
       not_part("share/applications/other.desktop")},
      // The marker written into ~/.local by an install with that prefix:
      // everything else the user keeps there is refused by name.
      {"a prefix shared with other programs",
       [](const fs::path& root) {
         write_file(root / "bin/other-program", "x", fs::perms(0755));
         write_file(root / "share/keyrings/login.keyring", "secret");
       },
       not_part("bin")},
      {"a folder linked in from elsewhere",
       [](const fs::path& root) { fs::create_directory_symlink("/usr/share", root / "share/linked"); },
       not_part("share/linked")},
      // An older install's empty marker allows the executable alone: the
      // ~/.local/bin of the report, where an update deleted two programs.
      {"an empty marker beside the executable",
       [](const fs::path& root) {
         fs::remove_all(root / "share");
         fs::remove(root / "register-desktop");
         write_file(root / ".quorvin-install-root", "");
       },
       ""},
      {"an empty marker in a shared bin folder",
       [](const fs::path& root) {
         fs::remove_all(root / "share");
         fs::remove(root / "register-desktop");
         write_file(root / ".quorvin-install-root", "");
         write_file(root / "other-program", "x", fs::perms(0755));
       },
       not_part("other-program")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const fs::path root = scratch.path() / "Quorvin";
    stage_application(root);
    c.arrange(root);
    const auto before = describe_tree(root);
    auto checked = check_application_directory(root, "quorvin");
    if (c.offending.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), "The application directory `" + root.string() + "` cannot be updated: " + c.offending);
    }
    EXPECT_EQ(describe_tree(root), before);
  }
}

TEST(ApplicationDirectory, TheRelaunchTargetMustBeAnExecutableFileAtTheTop) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> arrange;
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path& root) { fs::remove(root / "quorvin"); }},
      {"not executable", [](const fs::path& root) { fs::permissions(root / "quorvin", fs::perms(0644)); }},
      {"a directory",
       [](const fs::path& root) {
         fs::remove(root / "quorvin");
         fs::create_directory(root / "quorvin");
       }},
      {"a symbolic link",
       [](const fs::path& root) {
         fs::remove(root / "quorvin");
         fs::create_symlink("/bin/sh", root / "quorvin");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const fs::path root = scratch.path() / "Quorvin";
    stage_application(root);
    c.arrange(root);
    auto checked = check_application_directory(root, "quorvin");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              "The application directory `" + root.string() + "` cannot be updated: it holds no executable `quorvin`");
  }
}

// A package whose top lacks the executable would leave nothing to start
// after the swap: the installed tree stays as it was. The first case is the
// one the report met: a whole install prefix packed, its executable in bin/.
TEST(ApplicationDirectory, TheInstallerRefusesAPackageWithoutItsRelaunchTarget) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntrySpec> entries;
  };
  const std::vector<Case> cases = {
      {"executable one level down",
       {file_entry("Quorvin/.quorvin-install-root", ""), file_entry("Quorvin/bin/quorvin", "0.1.12", 0755)}},
      {"not executable",
       {file_entry("Quorvin/.quorvin-install-root", ""), file_entry("Quorvin/quorvin", "0.1.12", 0644)}},
      {"a directory",
       {file_entry("Quorvin/.quorvin-install-root", ""), directory_entry("Quorvin/quorvin/"),
        file_entry("Quorvin/quorvin/x", "0.1.12", 0755)}},
      {"a symbolic link",
       {file_entry("Quorvin/.quorvin-install-root", ""), file_entry("Quorvin/real", "0.1.12", 0755),
        symlink_entry("Quorvin/quorvin", "real")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const fs::path root = scratch.path() / "apps" / "Quorvin";
    stage_application(root);
    const auto before = describe_tree(root);
    InstallOptions options;
    options.relaunch_target = "quorvin";
    auto installed = install_package(root, make_tar_gz(c.entries), options);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "The update package holds no executable `quorvin` at its top level, so the application could not be "
              "started after it");
    EXPECT_EQ(describe_tree(root), before);
    EXPECT_EQ(entries_except(root.parent_path(), {"Quorvin"}), std::vector<std::string>{});
  }

  // The same check passes a package made the documented way.
  ScratchDirectory scratch;
  const fs::path root = scratch.path() / "apps" / "Quorvin";
  stage_application(root);
  InstallOptions options;
  options.relaunch_target = "quorvin";
  auto installed = install_package(root,
                                   make_tar_gz({file_entry("Quorvin/.quorvin-install-root", "quorvin\n"),
                                                file_entry("Quorvin/quorvin", "0.1.12", 0755)}),
                                   options);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(describe_tree(root), (std::vector<std::string>{".quorvin-install-root = quorvin\n", "quorvin = 0.1.12"}));
}

TEST(InstallPreflight, FindsProgramsTheWayAShellDoes) {
  ScratchDirectory scratch;
  const fs::path first = scratch.path() / "first";
  const fs::path second = scratch.path() / "second";
  write_file(first / "pkexec", "not executable", fs::perms(0644));
  write_file(second / "pkexec", "#!/bin/sh\n", fs::perms(0755));
  fs::create_directories(second / "dir-named");
  fs::create_directories(second / "dir-named" / "x");
  const std::string path = first.string() + ":" + second.string();

  EXPECT_EQ(find_program("pkexec", path), second / "pkexec");
  EXPECT_EQ(find_program("absent", path), std::nullopt);
  EXPECT_EQ(find_program("dir-named", path), std::nullopt);
  EXPECT_EQ(find_program((second / "pkexec").string(), ""), second / "pkexec");
  EXPECT_EQ(find_program((first / "pkexec").string(), path), std::nullopt);
  EXPECT_EQ(find_program("", path), std::nullopt);
}

// A root-owned install with no privilege program would download the package
// at every start and fail at the end; it is refused before the download.
// Checked as an unprivileged user (root may write anywhere), in a child.
TEST(InstallPreflight, AnInstallOnlyTheAdministratorMayChangeNeedsThePrivilegeProgram) {
  const fs::path root = "/usr/share/doc";  // root-owned on every Debian system
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    auto missing = check_privilege_program(root, "quorvin-absent-privilege-program");
    if (missing) ::_exit(11);
    if (missing.error() !=
        "Updating `/usr/share/doc` needs administrator rights, and "
        "`quorvin-absent-privilege-program` is not installed (Debian package pkexec); install "
        "it, or update this copy by installing the new release by hand") {
      ::_exit(12);
    }
    if (!check_privilege_program(root, "/bin/sh")) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not drop privileges, 11: accepted, 12: other text, 13: refused";

  // A directory this process may change needs no program at all.
  ScratchDirectory scratch;
  write_file(scratch.path() / "Quorvin" / "quorvin", "x");
  EXPECT_TRUE(check_privilege_program(scratch.path() / "Quorvin", "quorvin-absent-privilege-program"));
}

}  // namespace
}  // namespace quorvin
