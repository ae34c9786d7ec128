// Replacement of the installed application directory by the contents of a
// verified update package, as a staged unit without any user interface:
// prepare (temporary directories beside the install root, unpacking),
// swap (the new tree into place), clean up. Every stage can be undone, so
// the install root holds the complete old or the complete new tree at any
// moment, even if the process dies between two stages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/install/directory_removal.h"
#include "update/install/package_file.h"

namespace quorvin {

// The points between stages at which a test may make the installation fail
// or end the process.
enum class InstallStage {
  Verified,    // privileged step only: root's copy of the package passed its checks, nothing unpacked yet
  Prepared,    // temporary directories made, nothing unpacked yet
  Extracted,   // the new tree is complete in the extraction directory
  MovedAside,  // two-rename swap only: the old tree is in the backup directory
  Swapped,     // the new tree is at the install root, the old one not yet removed
};

// Test hooks. A default-constructed value injects nothing.
struct InstallFaults {
  // Called when a stage is reached. An error is treated as a failure of
  // that stage: the installation undoes what it did and reports it.
  std::function<Result<void>(InstallStage)> at_stage;
  // errno values reported in place of the system call's own outcome (0:
  // call it). `exchange_errno` stands for renameat2(RENAME_EXCHANGE):
  // EINVAL acts as a file system without it, EACCES as a root that only the
  // administrator may change. The other two stand for the renames of the
  // two-rename swap: the old tree aside, the new tree into place.
  int exchange_errno = 0;
  int move_aside_errno = 0;
  int place_errno = 0;
  // Called while the work directory (after a swap, the old tree) is
  // removed, before each folder is entered: where a folder swapped for a
  // symbolic link must not lead the removal outside.
  BeforeDescending before_descending;
};

struct InstallOptions {
  // Asks the user for the administrator's consent and runs the privileged
  // step (pkexec, or a stand-in in tests). Always an absolute path: a
  // program found through PATH could be anyone's.
  std::filesystem::path privilege_program = "/usr/bin/pkexec";
  // The executable that the privilege program runs as the administrator
  // with kPrivilegedInstallFlag (see run_privileged_install). Empty: the
  // running executable. It must be a file that only the administrator can
  // change, in the install root (the step replaces the directory it lies
  // in), or the privileged step is refused.
  std::filesystem::path privileged_helper;
  // False inside the privileged step itself: it never asks again.
  bool allow_privileged = true;
  // The file name of the executable the application restarts into. When
  // set, a package whose top lacks it as an executable regular file is
  // refused before the installed tree is touched: installing it would leave
  // nothing to start.
  std::filesystem::path relaunch_target = {};
  InstallFaults faults;
};

// What the privileged step needs to check the package on its own: the
// signature text (base64 of the minisign signature file). The version comes
// from the signature's trusted comment, not from the caller. It may be
// empty for callers that never take the privileged path (it then fails at
// the signature check).
struct SignedRelease {
  std::string signature;
};

class Installation {
 public:
  // Any thread; blocks. Stage one. Removes what an interrupted earlier
  // installation left beside `install_root`, checks that `install_root` is
  // an install root (the marker), makes a work directory beside it holding
  // the extraction and backup directories, unpacks `package` (already
  // verified by the caller) and checks that the unpacked tree is itself an
  // install root. When only the administrator may write beside the install
  // root nothing is unpacked here: the swap hands the package to the
  // privileged step, which verifies and unpacks it itself. On failure
  // nothing remains and the install root is untouched.
  static Result<Installation> prepare(const std::filesystem::path& install_root, const PackageFile& package,
                                      SignedRelease release, InstallOptions options = {});

  Installation(Installation&& other) noexcept;
  Installation& operator=(Installation&&) = delete;
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  // Any thread. Cleans up (see clean_up) if that has not happened.
  ~Installation();

  // Any thread; blocks (and may wait for the administrator prompt). Stage
  // two: exchanges the new tree with the installed one in one atomic
  // rename; falls back to two renames with rollback where the file system
  // cannot exchange. Where permission is denied, the tree unpacked here is
  // discarded and the package bytes go to the privileged step, which
  // verifies, unpacks and swaps as the administrator. On failure the
  // installed tree is as before. Messages: the input/output error's, or
  // "Failed to move the new app into place".
  Result<void> swap();

  // Any thread. Stage two undone: puts the old tree back after a swap made
  // without privileges (one made by the administrator has already removed
  // it). Does nothing before a swap.
  Result<void> undo_swap();

  // Any thread; blocks. Stage three: removes the work directory and both
  // temporary directories with whatever they hold (after a swap, the old
  // tree), and after a swap runs `touch` on the install root so that
  // desktop caches notice the change. Runs once; later calls do nothing.
  void clean_up();

  // Any thread. The install root, made absolute.
  const std::filesystem::path& install_root() const { return install_root_; }
  // Any thread. The directory beside the install root (or, for a privileged
  // move, in the system's temporary directory) that holds both temporary
  // directories.
  const std::filesystem::path& work_directory() const { return work_directory_; }

 private:
  enum class Swapped { No, Exchanged, Renamed, Privileged };

  Installation(std::filesystem::path install_root, const PackageFile& package, SignedRelease release,
               InstallOptions options);
  Result<void> reach(InstallStage stage);
  Result<void> swap_by_exchange();
  Result<void> swap_by_two_renames();
  Result<void> swap_with_privileges();
  // The errno of exchanging the extraction directory with the install
  // root, or `injected` in its place.
  int exchange_error(int injected) const;
  // The errno of renaming `from` (in `from_fd`) to `to` (in `to_fd`), or
  // `injected` in its place.
  int move_between(int from_fd, const char* from, int to_fd, const char* to, int injected) const;
  std::filesystem::path extraction_directory() const;

  std::filesystem::path install_root_;
  // The install root's name in its parent directory.
  std::string root_name_;
  std::filesystem::path work_directory_;
  // The work directory's name in the parent; empty when there is none.
  std::string work_name_;
  // The verified package, kept for the privileged step.
  const PackageFile* package_ = nullptr;
  SignedRelease release_;
  InstallOptions options_;
  // The install root's parent directory: every rename and removal is made
  // relative to it, never by path.
  int parent_fd_ = -1;
  // The work directory, held open with an exclusive lock for the
  // installation's life, so that another process can tell a live work
  // directory from one left behind.
  int work_fd_ = -1;
  bool work_beside_root_ = true;
  Swapped swapped_ = Swapped::No;
  bool cleaned_up_ = false;
};

// Any thread; blocks. prepare, swap, clean up. Success means the install
// root holds the new tree; on failure it holds the old one. Both temporary
// directories are gone afterwards, whatever the outcome. `package` must
// have passed verification already; the privileged step checks it again.
Result<void> install_package(const std::filesystem::path& install_root, const PackageFile& package,
                             SignedRelease release, InstallOptions options = {});

// Any thread; blocks. The same for a package held in memory (written to an
// anonymous file first). It carries no signature, so it can only be
// installed where no privileges are needed.
Result<void> install_package(const std::filesystem::path& install_root, std::span<const std::uint8_t> package,
                             InstallOptions options = {});

// The first argument that starts the executable as the privileged step.
inline constexpr std::string_view kPrivilegedInstallFlag = "--quorvin-privileged-install";

// Run as the administrator (main() hands over when the first argument is
// kPrivilegedInstallFlag; blocks). It takes no other argument, and trusts
// nothing its caller could choose but the bytes it is handed:
// - The install root is the application directory holding this very
//   executable (/proc/self/exe), proven by the install-root marker. It,
//   every folder above it and every file in it must belong to root and be
//   writable by nobody else (a sticky folder above, such as /tmp, is
//   allowed); otherwise the step refuses with "`{path}` may be changed by
//   users other than the administrator; nothing was installed".
// - Standard input holds the signature text (base64 of the minisign
//   signature file) on one line ended by a line feed, then the package
//   bytes to the end. The package is copied into an unnamed file of this
//   process (never more than the deployer's package limit), checked against
//   `pubkey` (the compiled-in key), and its signed version must be newer
//   than `installed_version` (this executable's own).
// - It is unpacked into a private directory beside the install root, synced
//   and swapped in; every rename and removal works on open directory
//   descriptors and never follows a symbolic link.
// Returns the exit status: 0 on success, 1 with one line on standard error
// otherwise, 2 when arguments were given.
int run_privileged_install(std::span<const std::string_view> arguments, std::string_view pubkey,
                           std::string_view installed_version, InstallFaults faults = {});

// Any thread; blocks. Finishes what an installation that ended abruptly
// (a crash, a kill) left beside `install_root`: puts an old tree waiting in
// a backup directory back when nothing is at the install root, then
// removes the work directories that no live process holds. prepare() does
// this first; the application may also call it at start.
void recover_interrupted_installations(const std::filesystem::path& install_root);

// Any thread. The name prefix of the work directories made beside
// `install_root`, for callers and tests that look for leftovers.
std::string work_directory_prefix(const std::filesystem::path& install_root);

}  // namespace quorvin
