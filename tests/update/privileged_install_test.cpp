// The privileged install end to end, with real processes. The privileged
// step is a copy of the test helper placed inside a root-owned install
// root, as the administrator installs the application: it replaces the
// directory it lies in, and takes nothing else from its caller but the
// signature line and the package on standard input.
//
// Two ways in. PrivilegedInstall: an unprivileged user's side (run as
// nobody) hands a signed package to a stand-in pkexec (setuid root, on a
// path the test controls), which runs the step as root; while the prompt
// is open, or while root's step runs, a second process of the same user
// rewrites everything it can reach. PrivilegedStep: root runs the step
// directly with input of the test's choosing, as anyone may ask pkexec to,
// and every refusal leaves the old tree and says why in one line.
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "base/build_version.h"
#include "base/semver.h"
#include "install_test_support.h"
#include "update/install/install_root_marker.h"
#include "update/install/package_file.h"
#include "update/install/package_installation.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The installed version's neighbours, from this build's own version (the
// one compiled into the step).
std::string installed_version() { return std::string(build_version()); }
std::string version_with_patch(long delta) {
  auto version = SemVer::parse(build_version()).value();
  version.patch = std::to_string(std::stol(version.patch) + delta);
  version.pre_release.clear();
  version.build.clear();
  return version.to_string();
}
std::string next_version() { return version_with_patch(1); }

// The old tree: the step itself (shown as "<the step>"), the marker and a
// folder that only the old version has.
const std::vector<std::string> kOldTree = {".quorvin-install-root = ", "plugins/", "plugins/old.so = old",
                                           "quorvin = <the step>"};
std::vector<std::string> new_tree() {
  return {".quorvin-install-root = ", "lib/", "lib/libnew.so = new", "quorvin = " + next_version()};
}

std::vector<std::uint8_t> new_version_package() {
  return make_tar_gz({
      directory_entry("Quorvin/", 0755),
      file_entry("Quorvin/.quorvin-install-root", ""),
      file_entry("Quorvin/quorvin", next_version(), 0755),
      directory_entry("Quorvin/lib/"),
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

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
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

// Waits (bounded) for `path` to exist, or for the process `or_until_ends`
// to end (then reaped, with `status` and `reaped` set); false if the file
// never came.
bool wait_for_file(const fs::path& path, pid_t or_until_ends, int& status, bool& reaped) {
  for (int i = 0; i < 6000; ++i) {
    if (fs::exists(path)) return true;
    if (::waitpid(or_until_ends, &status, WNOHANG) == or_until_ends) {
      reaped = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A system-wide install in a scratch directory: `dir`/opt/Quorvin holding
// the step, root's alone from "/" down; root's stand-in pkexec in
// `dir`/sbin; a temporary directory and a pause directory of the user's;
// a minisign key pair.
class SystemInstall {
 public:
  SystemInstall() {
    dir_ = fs::canonical(scratch_.path());
    fs::permissions(dir_, fs::perms(0755));
    parent_ = dir_ / "opt";
    root_ = parent_ / "Quorvin";
    step_ = root_ / "quorvin";
    write_file(root_ / std::string(kInstallRootMarker), "");
    write_file(root_ / "plugins/old.so", "old");
    fs::copy_file(QUORVIN_TEST_PRIVILEGED_HELPER, step_);
    fs::permissions(step_, fs::perms(0755));
    step_bytes_ = read_file(step_);

    fs::create_directories(dir_ / "sbin");
    pkexec_ = dir_ / "sbin" / "pkexec";
    fs::copy_file(QUORVIN_TEST_FAKE_PKEXEC, pkexec_);
    fs::permissions(pkexec_, fs::perms(04755));

    user_tmp_ = dir_ / "user-tmp";
    pause_ = dir_ / "pause";
    for (const auto& own : {user_tmp_, pause_}) {
      fs::create_directories(own);
      EXPECT_EQ(::chown(own.c_str(), kNobody, kNogroup), 0);
    }
    fs::permissions(pause_, fs::perms(0777));

    EXPECT_EQ(run_shell("minisign -G -W -p " + q(dir_ / "key.pub") + " -s " + q(dir_ / "key.sec") + " >/dev/null"), 0);
    pubkey_ = base64(dir_ / "key.pub");
    package_ = new_version_package();
  }

  static std::string q(const fs::path& path) { return shell_quote(path.string()); }
  std::string base64(const fs::path& path) const {
    EXPECT_EQ(run_shell("base64 -w0 " + q(path) + " > " + q(dir_ / "b64")), 0);
    return read_file(dir_ / "b64");
  }

  // The base64 signature of `bytes` by `key` ("key" or another made on
  // demand), with `trusted_comment`.
  std::string sign(const std::vector<std::uint8_t>& bytes, const std::string& trusted_comment,
                   const std::string& key = "key") const {
    if (!fs::exists(dir_ / (key + ".sec"))) {
      EXPECT_EQ(run_shell("minisign -G -W -p " + q(dir_ / (key + ".pub")) + " -s " + q(dir_ / (key + ".sec")) +
                          " >/dev/null"),
                0);
    }
    std::ofstream(dir_ / "to-sign", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(run_shell("minisign -S -s " + q(dir_ / (key + ".sec")) + " -m " + q(dir_ / "to-sign") + " -x " +
                        q(dir_ / "to-sign.minisig") + " -t " + shell_quote(trusted_comment) + " >/dev/null"),
              0);
    return base64(dir_ / "to-sign.minisig");
  }
  // The release tool's trusted comment for `version`.
  static std::string comment_for(const std::string& version) {
    return "timestamp:1\tfile:pkg.tar.gz\tversion:" + version;
  }
  std::string signature_of_next() const { return sign(package_, comment_for(next_version())); }

  // The install root as the tests compare it: the step's own bytes are
  // shown as "<the step>".
  std::vector<std::string> tree() const { return describe(root_); }
  std::vector<std::string> describe(const fs::path& root) const {
    auto lines = describe_tree(root);
    for (auto& line : lines) {
      if (line == "quorvin = " + step_bytes_) line = "quorvin = <the step>";
    }
    return lines;
  }
  std::vector<std::string> leftovers() const { return entries_except(parent_, {"Quorvin"}); }

  struct StepOutcome {
    int status = -1;
    std::string error;  // what the step wrote to standard error
  };
  // Root runs the step at `step` with `input` on standard input and the
  // given arguments and environment, as pkexec would run it.
  StepOutcome run_step(const std::string& input, const std::string& arguments = "", const std::string& environment = "",
                       const fs::path& step = {}) const {
    write_file(dir_ / "step-input", input);
    const int status = run_shell("env QUORVIN_TEST_PUBKEY=" + shell_quote(pubkey_) + " " + environment + " " +
                                 q(step.empty() ? step_ : step) + " --quorvin-privileged-install " + arguments + " < " +
                                 q(dir_ / "step-input") + " 2> " + q(dir_ / "step-stderr"));
    return {status, read_file(dir_ / "step-stderr")};
  }

  ScratchDirectory scratch_;
  fs::path dir_, parent_, root_, step_, pkexec_, user_tmp_, pause_;
  std::string pubkey_, step_bytes_;
  std::vector<std::uint8_t> package_;
};

class PrivilegedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the stand-in pkexec must be installed setuid root";
    install_.emplace();
  }

  struct Outcome {
    bool installed = false;
    // Whether the stand-in pkexec ran: the prompt the user would have seen.
    bool prompted = false;
    std::string step_error;
  };
  // Points in the run at which the test acts as the user's other process,
  // given the user side's pid.
  struct While {
    std::function<void(pid_t)> prompt_is_open;
    std::function<void(pid_t)> roots_step_has_checked_the_package;
  };

  // The user's side as the application runs it after a download: the
  // package in a file of the user's (the install root's parent is root's,
  // so the file lands in the user's temporary directory), then the
  // installation, which finds the parent closed and asks for privileges.
  Outcome run_user_side(const std::string& signature, const std::vector<std::pair<std::string, std::string>>& env,
                        const While& in_between = {}, InstallOptions options = {}, fs::path install_root = {}) {
    auto& s = *install_;
    if (install_root.empty()) install_root = s.root_;
    for (const char* name : {"paused", "go", "verified", "verified.go"}) fs::remove(s.pause_ / name);
    fs::remove(s.dir_ / "step-stderr");
    if (options.privilege_program == InstallOptions{}.privilege_program) options.privilege_program = s.pkexec_;
    if (options.privileged_helper.empty()) options.privileged_helper = s.step_;
    const pid_t child = ::fork();
    if (child == 0) {
      become_nobody();
      ::setenv("TMPDIR", s.user_tmp_.c_str(), 1);
      ::setenv("QUORVIN_TEST_PUBKEY", s.pubkey_.c_str(), 1);
      ::setenv("QUORVIN_TEST_PKEXEC_PAUSE", s.pause_.c_str(), 1);
      ::setenv("QUORVIN_TEST_STEP_STDERR", (s.dir_ / "step-stderr").c_str(), 1);
      if (in_between.roots_step_has_checked_the_package) {
        ::setenv("QUORVIN_TEST_PAUSE_AFTER_VERIFICATION", s.pause_.c_str(), 1);
      }
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      auto file = PackageFile::create_beside(install_root);
      if (!file || !file->append(s.package_)) ::_exit(91);
      auto installed = install_package(install_root, *file, {signature}, options);
      if (!installed) std::fprintf(stderr, "user side: %s\n", installed.error().c_str());
      ::_exit(installed ? 0 : 1);
    }
    Outcome outcome;
    int status = 0;
    bool reaped = false;
    // Wait for the prompt (or for the user side to end without one).
    outcome.prompted = wait_for_file(s.pause_ / "paused", child, status, reaped);
    if (outcome.prompted) {
      if (in_between.prompt_is_open) in_between.prompt_is_open(child);
      std::ofstream(s.pause_ / "go") << "";
      if (in_between.roots_step_has_checked_the_package) {
        EXPECT_TRUE(wait_for_file(s.pause_ / "verified", child, status, reaped))
            << "root's step never checked the package";
        in_between.roots_step_has_checked_the_package(child);
        std::ofstream(s.pause_ / "verified.go") << "";
      }
    }
    if (!reaped) {
      EXPECT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status)) << status;
    outcome.installed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.step_error = read_file(s.dir_ / "step-stderr");
    return outcome;
  }

  // What the user's second process does, as nobody, while root's side runs.
  void tamper_as_nobody(pid_t user_side) {
    auto& s = *install_;
    const pid_t tamperer = ::fork();
    if (tamperer == 0) {
      become_nobody();
      tamper(user_side, {s.user_tmp_, s.parent_});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tamperer, &status, 0), tamperer);
  }

  std::optional<SystemInstall> install_;
};

TEST_F(PrivilegedInstall, RootVerifiesUnpacksAndSwapsTheSignedTree) {
  auto& s = *install_;
  auto outcome = run_user_side(s.signature_of_next(), {});
  ASSERT_TRUE(outcome.installed) << outcome.step_error;
  EXPECT_EQ(outcome.step_error, "");
  EXPECT_EQ(s.tree(), new_tree());
  EXPECT_EQ(not_root_only(s.root_), std::vector<std::string>{});
  EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
  EXPECT_EQ(entries_except(s.user_tmp_, {}), std::vector<std::string>{});
}

// The user's other process rewrites what it can reach while the prompt is
// open: the package file, its temporary directory, the install root's
// parent. The bytes handed to root are either those signed or they fail
// the signature: the install root holds the whole old or the whole new
// tree, root's alone, and nothing is left beside it.
TEST_F(PrivilegedInstall, ChangesMadeWhileThePromptIsOpenNeverReachTheInstall) {
  auto& s = *install_;
  auto outcome = run_user_side(s.signature_of_next(), {}, {[&](pid_t user_side) { tamper_as_nobody(user_side); }, {}});
  EXPECT_TRUE(outcome.prompted);
  if (outcome.installed) {
    EXPECT_EQ(s.tree(), new_tree());
  } else {
    EXPECT_EQ(s.tree(), kOldTree);
    EXPECT_EQ(outcome.step_error, "quorvin: privileged install: The signature verification failed\n");
  }
  EXPECT_EQ(not_root_only(s.root_), std::vector<std::string>{});
  EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
}

// Root's step has checked its copy of the package and not yet unpacked
// it when the user's other process rewrites everything it can reach. What
// root unpacks is its own copy, which no one else can open: the signed
// tree is installed byte for byte.
TEST_F(PrivilegedInstall, ChangesMadeAfterRootsCheckNeverReachTheInstall) {
  auto& s = *install_;
  auto outcome = run_user_side(s.signature_of_next(), {}, {{}, [&](pid_t user_side) { tamper_as_nobody(user_side); }});
  ASSERT_TRUE(outcome.installed) << outcome.step_error;
  EXPECT_EQ(s.tree(), new_tree());
  EXPECT_EQ(not_root_only(s.root_), std::vector<std::string>{});
  EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
}

// The user's side asks for consent only to run a step that only root can
// change, found by absolute path, inside the install root: otherwise no
// prompt is shown and the old tree stays.
TEST_F(PrivilegedInstall, TheUserSideAsksOnlyForARootOwnedStepInTheInstallRoot) {
  struct Case {
    std::string name;
    // Changes the install and the options; returns the install root to
    // update (empty: the system-wide one).
    std::function<fs::path(SystemInstall&, InstallOptions&)> edit;
  };
  const Case cases[] = {
      {"privilege program by name, through PATH",
       [](SystemInstall&, InstallOptions& o) {
         o.privilege_program = "pkexec";
         return fs::path();
       }},
      {"a step the user owns",
       [](SystemInstall& s, InstallOptions&) {
         EXPECT_EQ(::chown(s.step_.c_str(), kNobody, kNogroup), 0);
         return fs::path();
       }},
      {"a step its group may write",
       [](SystemInstall& s, InstallOptions&) {
         fs::permissions(s.step_, fs::perms(0775));
         return fs::path();
       }},
      {"a folder above the step that others may write",
       [](SystemInstall& s, InstallOptions&) {
         fs::permissions(s.dir_, fs::perms(0757));
         return fs::path();
       }},
      {"a root-owned install root, step included, inside a folder the user owns",
       [](SystemInstall& s, InstallOptions& o) {
         fs::path root = s.user_tmp_ / "apps" / "Quorvin";
         fs::create_directories(root / "plugins");
         fs::copy(s.root_, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
         EXPECT_EQ(::chown(root.parent_path().c_str(), kNobody, kNogroup), 0);
         o.privileged_helper = root / "quorvin";
         return root;
       }},
      {"a root-owned step in a root-owned folder that is not the install root",
       [](SystemInstall& s, InstallOptions& o) {
         fs::copy_file(s.step_, s.dir_ / "sbin" / "quorvin", fs::copy_options::overwrite_existing);
         o.privileged_helper = s.dir_ / "sbin" / "quorvin";
         return fs::path();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = install_.emplace();
    InstallOptions options;
    fs::path root = c.edit(s, options);
    if (root.empty()) root = s.root_;
    const auto before = s.describe(root);
    auto outcome = run_user_side(s.signature_of_next(), {}, {}, options, root);
    EXPECT_FALSE(outcome.installed);
    EXPECT_FALSE(outcome.prompted);
    EXPECT_EQ(s.describe(root), before);
    EXPECT_EQ(entries_except(root.parent_path(), {"Quorvin"}), std::vector<std::string>{});
    fs::permissions(s.dir_, fs::perms(0755));
  }
}

// The privileged step dies between its two renames (a file system without
// an atomic exchange): the install root is gone and the old tree waits
// beside it. The next start's recovery puts it back, and the next update
// installs.
TEST_F(PrivilegedInstall, AKillBetweenTheMovesIsUndoneByTheNextStart) {
  auto& s = *install_;
  const auto signature = s.signature_of_next();
  auto outcome =
      run_user_side(signature, {{"QUORVIN_TEST_NO_EXCHANGE", "1"}, {"QUORVIN_TEST_KILL_BETWEEN_MOVES", "1"}});
  ASSERT_FALSE(outcome.installed);
  ASSERT_EQ(describe_tree(s.root_), std::vector<std::string>{"<missing>"});

  recover_interrupted_installations(s.root_);
  EXPECT_EQ(s.tree(), kOldTree);
  EXPECT_EQ(s.leftovers(), std::vector<std::string>{});

  auto again = run_user_side(signature, {{"QUORVIN_TEST_NO_EXCHANGE", "1"}});
  ASSERT_TRUE(again.installed) << again.step_error;
  EXPECT_EQ(s.tree(), new_tree());
  EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
}

class PrivilegedStep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the privileged step runs as root";
  }
};

std::string input_of(const std::string& signature, const std::vector<std::uint8_t>& package) {
  return signature + "\n" + std::string(package.begin(), package.end());
}

const std::string kFailure = "quorvin: privileged install: ";

// Every refusal of the step: the old tree stays exactly, nothing is left
// beside it, and one line says why.
TEST_F(PrivilegedStep, RefusesWhatItCannotTrustAndSaysWhy) {
  struct Case {
    std::string name;
    // Changes the install before the step runs; returns the expected line.
    std::function<std::string(SystemInstall&)> arrange;
    // The step's input; empty: the next version, signed as released.
    std::function<std::string(SystemInstall&)> input = {};
    std::string arguments = {};
    int status = 1;
  };
  const auto others_may_change = [](const fs::path& path) {
    return kFailure + "`" + path.string() +
           "` may be changed by users other than the administrator; nothing was "
           "installed\n";
  };
  const auto signed_as = [](const std::string& comment, const std::string& key = "key") {
    return [=](SystemInstall& s) { return input_of(s.sign(s.package_, comment, key), s.package_); };
  };
  const std::string not_newer =
      ", which is not newer than the installed version " + installed_version() + "; nothing was installed\n";
  const Case cases[] = {
      {"the install root's parent is writable by its group",
       [&](SystemInstall& s) {
         fs::permissions(s.parent_, fs::perms(0775));
         return others_may_change(s.parent_);
       }},
      {"a folder further up is writable by others",
       [&](SystemInstall& s) {
         fs::permissions(s.dir_, fs::perms(0757));
         return others_may_change(s.dir_);
       }},
      {"a folder further up belongs to a user",
       [&](SystemInstall& s) {
         EXPECT_EQ(::chown(s.dir_.c_str(), kNobody, kNogroup), 0);
         return others_may_change(s.dir_);
       }},
      {"the install root belongs to a user",
       [&](SystemInstall& s) {
         EXPECT_EQ(::chown(s.root_.c_str(), kNobody, kNogroup), 0);
         return others_may_change(s.root_);
       }},
      {"the install root is writable by its group",
       [&](SystemInstall& s) {
         fs::permissions(s.root_, fs::perms(0775));
         return others_may_change(s.root_);
       }},
      {"a folder of the old tree is writable by others",
       [&](SystemInstall& s) {
         fs::permissions(s.root_ / "plugins", fs::perms(0757));
         return others_may_change(s.root_ / "plugins");
       }},
      {"a file of the old tree belongs to a user",
       [&](SystemInstall& s) {
         EXPECT_EQ(::chown((s.root_ / "plugins/old.so").c_str(), kNobody, kNogroup), 0);
         return others_may_change(s.root_ / "plugins/old.so");
       }},
      {"the step's directory is no install root, but a shared folder holding others' files",
       [&](SystemInstall& s) {
         fs::remove(s.root_ / std::string(kInstallRootMarker));
         EXPECT_EQ(::chown((s.root_ / "plugins/old.so").c_str(), kNobody, kNogroup), 0);
         return kFailure + "The application directory `" + s.root_.string() +
                "` cannot be updated: it holds no `.quorvin-install-root` marker, so it may be shared with other "
                "programs; reinstall the application from a release package\n";
       }},
      {"an older version",
       [&](SystemInstall&) { return kFailure + "The update package is version " + version_with_patch(-1) + not_newer; },
       signed_as(SystemInstall::comment_for(version_with_patch(-1)))},
      {"the installed version again",
       [&](SystemInstall&) { return kFailure + "The update package is version " + installed_version() + not_newer; },
       signed_as(SystemInstall::comment_for(installed_version()))},
      {"a signature that names no version",
       [&](SystemInstall&) {
         return kFailure +
                "The update package's signature names no version, so it could be any older release; nothing was "
                "installed" +
                "\n";
       },
       signed_as("timestamp:1\tfile:pkg.tar.gz")},
      {"another key",
       [&](SystemInstall&) {
         return kFailure + "The signature was created with a different key than the one provided\n";
       },
       signed_as(SystemInstall::comment_for(next_version()), "other")},
      {"a package changed after signing",
       [&](SystemInstall&) { return kFailure + "The signature verification failed\n"; },
       [](SystemInstall& s) {
         auto changed = s.package_;
         changed[changed.size() / 2] ^= 1;
         return input_of(s.signature_of_next(), changed);
       }},
      {"no line feed after the signature",
       [&](SystemInstall&) { return kFailure + "Standard input ended before the signature line did\n"; },
       [](SystemInstall& s) { return s.signature_of_next(); }},
      {"the install root, signature and version as arguments, as before",
       [&](SystemInstall&) { return "usage: --quorvin-privileged-install < SIGNATURE-LINE-THEN-PACKAGE\n"; },
       {},
       "/tmp x 9.9.9",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemInstall s;
    const std::string input = c.input ? c.input(s) : input_of(s.signature_of_next(), s.package_);
    const std::string expected = c.arrange(s);
    const auto before = s.tree();
    auto outcome = s.run_step(input, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.error, expected);
    EXPECT_EQ(s.tree(), before);
    EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
  }
}

// What the step may rely on is root's alone; a sticky folder above (such
// as /tmp, where others cannot rename root's entries) is no reason to
// refuse, nor a symbolic link in the old tree pointing anywhere.
TEST_F(PrivilegedStep, InstallsWhereOnlyRootCanChangeAnything) {
  for (const bool sticky_folder_above : {false, true}) {
    SCOPED_TRACE(sticky_folder_above ? "sticky folder above" : "plain");
    SystemInstall s;
    if (sticky_folder_above) fs::permissions(s.dir_, fs::perms(01777));
    fs::create_symlink("/etc", s.root_ / "plugins" / "etc");
    auto outcome = s.run_step(input_of(s.signature_of_next(), s.package_));
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(s.tree(), new_tree());
    EXPECT_EQ(not_root_only(s.root_), std::vector<std::string>{});
    EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
  }
}

// A folder of the old tree is replaced by a symbolic link to a root-owned
// directory elsewhere just as the step's removal is about to enter it.
// The removal takes the link, and nothing it points at is deleted or
// changed, not even the mode of that read-only directory.
TEST_F(PrivilegedStep, AFolderSwappedForALinkDuringTheRemovalLeadsItNowhere) {
  SystemInstall s;
  const fs::path outside = s.dir_ / "outside";
  write_file(outside / "keep", "root's");
  write_file(outside / "deeper/keep", "root's too");
  fs::permissions(outside, fs::perms(0555));
  const auto before = describe_tree(outside);

  auto outcome = s.run_step(input_of(s.signature_of_next(), s.package_), "",
                            "QUORVIN_TEST_SWAP_FOLDER_FOR_LINK_TO=" + shell_quote(outside.string()));
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(s.tree(), new_tree());
  EXPECT_EQ(describe_tree(outside), before);
  EXPECT_EQ(mode_of(outside), 0555u);
  EXPECT_EQ(s.leftovers(), std::vector<std::string>{});
  fs::permissions(outside, fs::perms(0755));
}

}  // namespace
}  // namespace quorvin
