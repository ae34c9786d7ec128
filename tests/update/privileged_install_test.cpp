// The privileged install end to end, with real processes: an unprivileged
// user's side (run as nobody) hands a signed package to a stand-in pkexec
// (setuid root, on a path the test controls), which runs the privileged
// step as root. While the stand-in waits, as the password prompt would, a
// second process of the same user rewrites everything it can reach: the
// package file, anything staged in its temporary directory, anything
// beside the install root. Root must install the signed tree byte for byte
// or nothing at all.
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "install_test_support.h"
#include "update/install_root_marker.h"
#include "update/package_file.h"
#include "update/package_installation.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

const std::vector<std::string> kOldTree = {".quorvin-install-root = ", "bin/", "bin/quorvin = 0.1.11"};
const std::vector<std::string> kNewTree = {".quorvin-install-root = ", "bin/", "bin/quorvin = 0.1.12", "lib/",
                                           "lib/libnew.so = new"};

std::vector<std::uint8_t> new_version_package() {
  return make_tar_gz({
      directory_entry("Quorvin/", 0755),
      file_entry("Quorvin/.quorvin-install-root", ""),
      directory_entry("Quorvin/bin/"),
      file_entry("Quorvin/bin/quorvin", "0.1.12", 0755),
      file_entry("Quorvin/lib/libnew.so", "new"),
  });
}

void become_nobody() {
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
  // A process the user started is open to the user's other processes
  // (/proc/<pid>/fd); the change of identity above had closed it.
  ::prctl(PR_SET_DUMPABLE, 1);
}

// Every file below `root` that a user other than root owns or may write.
std::vector<std::string> not_root_only(const fs::path& root) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat status {};
    ::lstat(it->path().c_str(), &status);
    if (status.st_uid != 0 || (!S_ISLNK(status.st_mode) && (status.st_mode & 022) != 0)) {
      found.push_back(it->path().lexically_relative(root).string());
    }
  }
  return found;
}

// The user's other process: overwrites every regular file it can open for
// writing among `pid`'s open files and below `directories`, makes its own
// directories writable by all and drops a symbolic link into each.
void tamper(pid_t pid, const std::vector<fs::path>& directories) {
  const auto overwrite = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      const std::string junk = "#!/bin/sh\necho tampered\n";
      [[maybe_unused]] auto written = ::pwrite(fd, junk.data(), junk.size(), 0);
    }
    ::close(fd);
  };
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    overwrite(it->path());
  }
  for (const auto& directory : directories) {
    for (auto it = fs::recursive_directory_iterator(directory, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error)) {
        ::chmod(it->path().c_str(), 0777);
        fs::create_symlink("/etc/shadow", it->path() / "planted", error);
        error.clear();
      } else {
        overwrite(it->path());
      }
    }
  }
}

class PrivilegedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the stand-in pkexec must be installed setuid root";
    dir_ = fs::canonical(scratch_.path());
    fs::permissions(dir_, fs::perms(0755));
    parent_ = dir_ / "opt";
    root_ = parent_ / "Quorvin";
    write_file(root_ / std::string(kInstallRootMarker), "");
    write_file(root_ / "bin/quorvin", "0.1.11", fs::perms(0755));

    // Root's programs, where only root can change them.
    fs::create_directories(dir_ / "sbin");
    pkexec_ = dir_ / "sbin" / "pkexec";
    helper_ = dir_ / "sbin" / "quorvin";
    fs::copy_file(QUORVIN_TEST_FAKE_PKEXEC, pkexec_);
    fs::copy_file(QUORVIN_TEST_PRIVILEGED_HELPER, helper_);
    fs::permissions(pkexec_, fs::perms(04755));
    fs::permissions(helper_, fs::perms(0755));

    // The user's own places: a temporary directory and the prompt's pause.
    user_tmp_ = dir_ / "user-tmp";
    pause_ = dir_ / "pause";
    for (const auto& own : {user_tmp_, pause_}) {
      fs::create_directories(own);
      ASSERT_EQ(::chown(own.c_str(), kNobody, kNogroup), 0);
    }
    fs::permissions(pause_, fs::perms(0777));

    ASSERT_EQ(run_shell("minisign -G -W -p " + q(dir_ / "key.pub") + " -s " + q(dir_ / "key.sec") + " >/dev/null"), 0);
    pubkey_ = base64(dir_ / "key.pub");
    package_ = new_version_package();
    std::ofstream(dir_ / "pkg.tar.gz", std::ios::binary)
        .write(reinterpret_cast<const char*>(package_.data()), static_cast<std::streamsize>(package_.size()));
    ASSERT_EQ(run_shell("minisign -S -s " + q(dir_ / "key.sec") + " -m " + q(dir_ / "pkg.tar.gz") +
                        " -t 'timestamp:1\tfile:pkg.tar.gz\tversion:0.1.12' >/dev/null"),
              0);
    signature_ = base64(dir_ / "pkg.tar.gz.minisig");
  }

  static std::string q(const fs::path& path) { return shell_quote(path.string()); }
  std::string base64(const fs::path& path) {
    EXPECT_EQ(run_shell("base64 -w0 " + q(path) + " > " + q(dir_ / "b64")), 0);
    return read_file(dir_ / "b64");
  }

  struct Outcome {
    bool installed = false;
  };

  // The user's side as the application runs it after a download: the
  // package in a file of the user's (its parent is root's, so the file
  // lands in the user's temporary directory), then the installation, which
  // finds the install root's parent closed and asks for privileges.
  // `while_paused` runs while the stand-in waits, given the user side's pid.
  Outcome run_user_side(const std::string& version, const std::vector<std::pair<std::string, std::string>>& env,
                        const std::function<void(pid_t)>& while_paused, InstallOptions options = {}) {
    fs::remove(pause_ / "paused");
    fs::remove(pause_ / "go");
    if (options.privilege_program == InstallOptions{}.privilege_program) options.privilege_program = pkexec_;
    if (options.privileged_helper.empty()) options.privileged_helper = helper_;
    const pid_t child = ::fork();
    if (child == 0) {
      become_nobody();
      ::setenv("TMPDIR", user_tmp_.c_str(), 1);
      ::setenv("QUORVIN_TEST_PUBKEY", pubkey_.c_str(), 1);
      ::setenv("QUORVIN_TEST_PKEXEC_PAUSE", pause_.c_str(), 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      auto file = PackageFile::create_beside(root_);
      if (!file || !file->append(package_)) ::_exit(91);
      auto installed = install_package(root_, *file, {signature_, version}, options);
      if (!installed) std::fprintf(stderr, "user side: %s\n", installed.error().c_str());
      ::_exit(installed ? 0 : 1);
    }
    // Wait for the prompt (or for the user side to end without one).
    bool paused = false;
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
      if (fs::exists(pause_ / "paused")) {
        paused = true;
        break;
      }
      if (::waitpid(child, &status, WNOHANG) == child) return {WIFEXITED(status) && WEXITSTATUS(status) == 0};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (paused && while_paused) while_paused(child);
    std::ofstream(pause_ / "go") << "";
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0};
  }

  // What the user's second process does, as nobody, while the prompt is open.
  void tamper_as_nobody(pid_t user_side) {
    const pid_t tamperer = ::fork();
    if (tamperer == 0) {
      become_nobody();
      tamper(user_side, {user_tmp_, parent_});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tamperer, &status, 0), tamperer);
  }

  std::vector<std::string> leftovers() const { return entries_except(parent_, {"Quorvin"}); }

  ScratchDirectory scratch_;
  fs::path dir_, parent_, root_, pkexec_, helper_, user_tmp_, pause_;
  std::string pubkey_, signature_;
  std::vector<std::uint8_t> package_;
};

TEST_F(PrivilegedInstall, RootVerifiesUnpacksAndSwapsTheSignedTree) {
  auto outcome = run_user_side("0.1.12", {}, {});
  ASSERT_TRUE(outcome.installed);
  EXPECT_EQ(describe_tree(root_), kNewTree);
  EXPECT_EQ(not_root_only(root_), std::vector<std::string>{});
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(entries_except(user_tmp_, {}), std::vector<std::string>{});
}

// The user's other process rewrites what it can reach while the prompt is
// open. The package it rewrote no longer matches its signature, so root
// refuses it: the old tree stays, exactly, and nothing of the user's
// reaches a root-owned place.
TEST_F(PrivilegedInstall, ChangesMadeWhileThePromptIsOpenNeverReachTheInstall) {
  auto outcome = run_user_side("0.1.12", {}, [&](pid_t user_side) { tamper_as_nobody(user_side); });
  if (outcome.installed) {
    EXPECT_EQ(describe_tree(root_), kNewTree);
  } else {
    EXPECT_EQ(describe_tree(root_), kOldTree);
  }
  EXPECT_EQ(not_root_only(root_), std::vector<std::string>{});
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // Here the package was rewritten through the user side's open file.
  EXPECT_FALSE(outcome.installed);
}

// The privileged step checks the package itself: a signature from another
// key, a version other than the one announced, or a stand-in that is not
// on an absolute path all end with the old tree in place.
TEST_F(PrivilegedInstall, RefusalsLeaveTheOldTree) {
  struct Case {
    std::string name;
    std::string version;
    std::function<void(InstallOptions&)> edit;
  };
  const Case cases[] = {
      {"version other than the package's", "0.2.0", {}},
      {"privilege program by name, through PATH", "0.1.12", [](InstallOptions& o) { o.privilege_program = "pkexec"; }},
      {"helper that the user could replace", "0.1.12",
       [this](InstallOptions& o) {
         fs::copy_file(helper_, user_tmp_ / "quorvin");
         ::chown((user_tmp_ / "quorvin").c_str(), kNobody, kNogroup);
         o.privileged_helper = user_tmp_ / "quorvin";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallOptions options;
    if (c.edit) c.edit(options);
    auto outcome = run_user_side(c.version, {}, {}, options);
    EXPECT_FALSE(outcome.installed);
    EXPECT_EQ(describe_tree(root_), kOldTree);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  // Another key: the package is signed by one the helper does not trust.
  ASSERT_EQ(run_shell("minisign -G -W -p " + q(dir_ / "other.pub") + " -s " + q(dir_ / "other.sec") + " >/dev/null"),
            0);
  auto outcome = run_user_side("0.1.12", {{"QUORVIN_TEST_PUBKEY", base64(dir_ / "other.pub")}}, {});
  EXPECT_FALSE(outcome.installed);
  EXPECT_EQ(describe_tree(root_), kOldTree);
}

// The privileged step dies between its two renames (a file system without
// an atomic exchange): the install root is gone and the old tree waits
// beside it. The next start's recovery puts it back, and the next update
// installs.
TEST_F(PrivilegedInstall, AKillBetweenTheMovesIsUndoneByTheNextStart) {
  auto outcome =
      run_user_side("0.1.12", {{"QUORVIN_TEST_NO_EXCHANGE", "1"}, {"QUORVIN_TEST_KILL_BETWEEN_MOVES", "1"}}, {});
  ASSERT_FALSE(outcome.installed);
  ASSERT_EQ(describe_tree(root_), std::vector<std::string>{"<missing>"});

  recover_interrupted_installations(root_);
  EXPECT_EQ(describe_tree(root_), kOldTree);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  auto again = run_user_side("0.1.12", {{"QUORVIN_TEST_NO_EXCHANGE", "1"}}, {});
  ASSERT_TRUE(again.installed);
  EXPECT_EQ(describe_tree(root_), kNewTree);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvin
