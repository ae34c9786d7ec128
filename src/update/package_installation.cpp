#include "update/package_installation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "update/http_client.h"
#include "update/install_root_marker.h"
#include "update/package_extraction.h"
#include "update/privileged_move.h"
#include "update/release_tag.h"
#include "update/signature_verification.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExtractionName = "extract";
constexpr const char* kBackupName = "backup";
// The name the old tree takes inside the backup directory.
constexpr const char* kBackupTreeName = "current_app";

std::string io_failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool permission_denied(int error) { return error == EACCES || error == EPERM; }

// Removes `path` and everything below it without following symbolic links.
// Directories are made writable first: a package may carry read-only ones.
void remove_tree(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if ((status.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
  std::vector<fs::path> children;
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    children.push_back(it->path());
  }
  for (const auto& child : children) remove_tree(child);
  ::rmdir(path.c_str());
}

int rename_error(const fs::path& from, const fs::path& to, int injected) {
  if (injected != 0) return injected;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchange_error(const fs::path& a, const fs::path& b, int injected) {
  if (injected != 0) return injected;
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// What `touch` would do to the install root, without running a program
// found through PATH: its times become now, so desktop caches notice.
void touch(const fs::path& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

// Flushes a directory's entries (a rename's result) to disk.
void sync_directory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// True when no one but the administrator can change what `path` names:
// the file and every directory above it belong to root, and none is
// writable by group or others (a sticky directory such as /tmp may be,
// since others cannot rename or remove root's entries in it).
bool only_root_can_change(const fs::path& path) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  if (error) return false;
  struct stat status {};
  if (::stat(real.c_str(), &status) != 0 || status.st_uid != 0 || (status.st_mode & 022) != 0) return false;
  for (fs::path directory = real.parent_path();; directory = directory.parent_path()) {
    if (::stat(directory.c_str(), &status) != 0 || status.st_uid != 0) return false;
    if ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0) return false;
    if (directory == directory.root_path()) return true;
  }
}

// The running executable, by the kernel's account rather than argv[0].
fs::path running_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

fs::path normalised_root(const fs::path& install_root) {
  std::error_code error;
  fs::path root = fs::absolute(install_root, error).lexically_normal();
  if (error) root = install_root.lexically_normal();
  if (!root.has_filename() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
  return root;
}

bool is_missing(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

bool is_real_directory(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string work_directory_prefix(const fs::path& install_root) {
  return "." + normalised_root(install_root).filename().string() + ".quorvin-update-";
}

void recover_interrupted_installations(const fs::path& install_root) {
  const fs::path root = normalised_root(install_root);
  const std::string prefix = work_directory_prefix(root);
  std::vector<fs::path> candidates;
  std::error_code error;
  for (fs::directory_iterator it(root.parent_path(), error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) candidates.push_back(it->path());
  }
  // Earlier versions moved the old tree to ".<name>.quorvin-old-*" with a
  // shell command run as the administrator; a kill before the new tree took
  // its place left it there.
  const std::string name = root.filename().string();
  for (fs::directory_iterator it(root.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with("." + name + ".quorvin-old-") && is_missing(root) && is_real_directory(it->path()) &&
        has_install_root_marker(it->path())) {
      std::rename(it->path().c_str(), root.c_str());
    }
  }
  for (const auto& work : candidates) {
    const int fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A live installation holds its lock; only a dead one's is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A two-rename swap cut between its renames left the old tree in the
      // backup directory and nothing at the install root.
      const fs::path waiting = work / kBackupName / kBackupTreeName;
      if (is_missing(root) && is_real_directory(waiting) && has_install_root_marker(waiting)) {
        std::rename(waiting.c_str(), root.c_str());
        sync_directory(root.parent_path());
      }
      remove_tree(work);
    }
    ::close(fd);
  }
}

Installation::Installation(fs::path install_root, const PackageFile& package, SignedRelease release,
                           InstallOptions options)
    : install_root_(std::move(install_root)),
      package_(&package),
      release_(std::move(release)),
      options_(std::move(options)) {}

Installation::Installation(Installation&& other) noexcept
    : install_root_(std::move(other.install_root_)),
      work_directory_(std::move(other.work_directory_)),
      package_(other.package_),
      release_(std::move(other.release_)),
      options_(std::move(other.options_)),
      work_lock_fd_(std::exchange(other.work_lock_fd_, -1)),
      work_beside_root_(other.work_beside_root_),
      swapped_(other.swapped_),
      cleaned_up_(std::exchange(other.cleaned_up_, true)) {}

Installation::~Installation() { clean_up(); }

fs::path Installation::extraction_directory() const { return work_directory_ / kExtractionName; }
fs::path Installation::backup_directory() const { return work_directory_ / kBackupName; }

Result<void> Installation::reach(InstallStage stage) {
  if (options_.faults.at_stage) return options_.faults.at_stage(stage);
  return success();
}

Result<Installation> Installation::prepare(const fs::path& install_root, const PackageFile& package,
                                           SignedRelease release, InstallOptions options) {
  const fs::path root = normalised_root(install_root);
  // Recovery first: a kill between two renames leaves no install root, and
  // only the recovery can prove the directory again.
  recover_interrupted_installations(root);
  if (auto proven = check_install_root_marker(root); !proven) return std::move(proven).take_error();

  Installation installation(root, package, std::move(release), std::move(options));
  installation.cleaned_up_ = false;
  // Beside the install root, the final renames stay on one file system.
  std::string work = (root.parent_path() / (work_directory_prefix(root) + "XXXXXX")).string();
  if (::mkdtemp(work.data()) == nullptr) {
    const int error = errno;
    if (!permission_denied(error) || !installation.options_.allow_privileged) {
      return fail(io_failure("Failed to create a temporary directory beside `" + root.string() + "`", error));
    }
    // Only the administrator may write there, and so only the
    // administrator may decide what goes there: nothing is unpacked on
    // this side, where any process of the user could change it.
    installation.work_beside_root_ = false;
    return installation;
  }
  installation.work_directory_ = work;
  installation.work_lock_fd_ = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (installation.work_lock_fd_ >= 0) ::flock(installation.work_lock_fd_, LOCK_EX);

  for (const auto& directory : {installation.backup_directory(), installation.extraction_directory()}) {
    if (::mkdir(directory.c_str(), 0700) != 0) {
      return fail(io_failure("Failed to create the temporary directory `" + directory.string() + "`", errno));
    }
  }
  if (auto reached = installation.reach(InstallStage::Prepared); !reached) return std::move(reached).take_error();

  const fs::path extraction = installation.extraction_directory();
  auto extracted = extract_package_file(package.fd(), extraction);
  if (!extracted) return std::move(extracted).take_error();
  if (!extracted->has_top_directory) {
    // Without a mode of its own in the package, the new top directory
    // keeps the installed one's.
    struct stat status {};
    if (::stat(root.c_str(), &status) == 0) ::chmod(extraction.c_str(), status.st_mode & 0777);
  }
  if (!has_install_root_marker(extraction)) {
    return fail("The update package holds no `" + std::string(kInstallRootMarker) +
                "` at its top level, so it was not made from an application directory");
  }
  if (const auto& target = installation.options_.relaunch_target; !target.empty()) {
    struct stat status {};
    const auto path = extraction / target;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0) {
      return fail("The update package holds no executable `" + target.string() +
                  "` at its top level, so the application could not be started after it");
    }
  }
  // The new files must be on disk before a rename makes them the
  // application: after a power cut the install root must not hold empty
  // files.
  if (installation.work_lock_fd_ >= 0) ::syncfs(installation.work_lock_fd_);
  if (auto reached = installation.reach(InstallStage::Extracted); !reached) return std::move(reached).take_error();
  return installation;
}

Result<void> Installation::swap() {
  if (cleaned_up_) return fail("The installation has already ended");
  if (swapped_ != Swapped::No) return success();
  if (!work_beside_root_) return swap_with_privileges();
  return swap_by_exchange();
}

Result<void> Installation::swap_by_exchange() {
  const int error = exchange_error(extraction_directory(), install_root_, options_.faults.exchange_errno);
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return swap_by_two_renames();
  if (permission_denied(error)) return swap_with_privileges();
  if (error != 0)
    return fail(io_failure("Failed to put the new version in place at `" + install_root_.string() + "`", error));
  swapped_ = Swapped::Exchanged;
  if (auto reached = reach(InstallStage::Swapped); !reached) {
    (void)undo_swap();
    return reached;
  }
  return success();
}

Result<void> Installation::swap_by_two_renames() {
  const fs::path aside = backup_directory() / kBackupTreeName;
  const int aside_error = rename_error(install_root_, aside, options_.faults.move_aside_errno);
  if (permission_denied(aside_error)) return swap_with_privileges();
  if (aside_error != 0) {
    return fail(io_failure("Failed to move `" + install_root_.string() + "` aside", aside_error));
  }
  if (auto reached = reach(InstallStage::MovedAside); !reached) {
    std::rename(aside.c_str(), install_root_.c_str());
    return reached;
  }
  const int place_error = rename_error(extraction_directory(), install_root_, options_.faults.place_errno);
  if (place_error != 0) {
    std::string message =
        io_failure("Failed to put the new version in place at `" + install_root_.string() + "`", place_error);
    if (std::rename(aside.c_str(), install_root_.c_str()) != 0) {
      // The work directory must stay: recover_interrupted_installations()
      // puts the old tree back once the lock is released.
      message += io_failure("; the previous version is kept in `" + aside.string() + "`", errno);
      work_directory_.clear();
      if (work_lock_fd_ >= 0) ::close(std::exchange(work_lock_fd_, -1));
    }
    return fail(message);
  }
  swapped_ = Swapped::Renamed;
  if (auto reached = reach(InstallStage::Swapped); !reached) {
    (void)undo_swap();
    return reached;
  }
  return success();
}

Result<void> Installation::swap_with_privileges() {
  const auto refused = [] { return fail(std::string(kPrivilegedMoveFailed)); };
  if (!options_.allow_privileged) return refused();
  // A tree unpacked on this side is never handed over: the administrator's
  // step unpacks its own copy of the package.
  if (!work_directory_.empty()) {
    remove_tree(work_directory_);
    work_directory_.clear();
    if (work_lock_fd_ >= 0) ::close(std::exchange(work_lock_fd_, -1));
  }
  const fs::path helper = options_.privileged_helper.empty() ? running_executable() : options_.privileged_helper;
  // Only programs named by absolute path run with the administrator's
  // rights, and the step itself must be a file the user cannot replace.
  if (!options_.privilege_program.is_absolute() || !helper.is_absolute() || !only_root_can_change(helper)) {
    return refused();
  }
  if (auto ran = run_privileged_install_step(options_.privilege_program, helper, install_root_, package_->fd(),
                                             release_.signature, release_.version);
      !ran) {
    return ran;
  }
  swapped_ = Swapped::Privileged;
  return reach(InstallStage::Swapped);
}

Result<void> Installation::undo_swap() {
  switch (swapped_) {
    case Swapped::No:
      return success();
    case Swapped::Exchanged: {
      const int error = exchange_error(extraction_directory(), install_root_, 0);
      if (error != 0) return fail(io_failure("Failed to put the previous version back", error));
      break;
    }
    case Swapped::Renamed: {
      const fs::path aside = backup_directory() / kBackupTreeName;
      if (std::rename(install_root_.c_str(), extraction_directory().c_str()) != 0 ||
          std::rename(aside.c_str(), install_root_.c_str()) != 0) {
        return fail(io_failure("Failed to put the previous version back", errno));
      }
      break;
    }
    case Swapped::Privileged:
      return fail("The previous version was removed by the administrator's step and cannot be put back");
  }
  swapped_ = Swapped::No;
  return success();
}

void Installation::clean_up() {
  if (cleaned_up_) return;
  cleaned_up_ = true;
  if (!work_directory_.empty()) remove_tree(work_directory_);
  if (work_lock_fd_ >= 0) ::close(std::exchange(work_lock_fd_, -1));
  if (swapped_ != Swapped::No) touch(install_root_);
}

Result<void> install_package(const fs::path& install_root, const PackageFile& package, SignedRelease release,
                             InstallOptions options) {
  auto installation = Installation::prepare(install_root, package, std::move(release), std::move(options));
  if (!installation) return std::move(installation).take_error();
  if (auto swapped = installation->swap(); !swapped) return swapped;
  installation->clean_up();
  return success();
}

Result<void> install_package(const fs::path& install_root, std::span<const std::uint8_t> package,
                             InstallOptions options) {
  auto file = PackageFile::from_bytes(package);
  if (!file) return std::move(file).take_error();
  return install_package(install_root, *file, {}, std::move(options));
}

int run_privileged_install(std::span<const std::string_view> arguments, std::string_view pubkey, InstallFaults faults) {
  if (arguments.size() != 3) {
    std::cerr << "usage: " << kPrivilegedInstallFlag << " INSTALL_ROOT SIGNATURE VERSION < PACKAGE\n";
    return 2;
  }
  const fs::path root = normalised_root(fs::path(arguments[0]));
  const std::string signature(arguments[1]);
  const std::string version(arguments[2]);
  const auto failed = [](const std::string& message) {
    std::cerr << "quorvin: privileged install: " << message << "\n";
    return 1;
  };
  if (!root.is_absolute()) return failed("the install root must be an absolute path");
  // Root's private directory and its renames live beside the install root;
  // where another user could rename entries, paths root checked could be
  // swapped under it. This step is only ever needed where they cannot.
  if (::geteuid() == 0 && !only_root_can_change(root.parent_path())) {
    return failed("`" + root.parent_path().string() + "` may be changed by users other than the administrator");
  }

  // The copy is this process's own: an unnamed file that no other process
  // can open, hashed as it is written. Whatever the user's side does to
  // its file from now on changes nothing here.
  auto package = PackageFile::create_beside(root);
  if (!package) return failed(package.error());
  if (auto copied = package->append_from(STDIN_FILENO, kDefaultMaxPackageBytes); !copied) {
    return failed(copied.error());
  }
  auto trusted_comment = verify_package_file(*package, signature, pubkey);
  if (!trusted_comment) return failed(trusted_comment.error());
  if (auto tied = check_package_matches_release(*trusted_comment, version); !tied) return failed(tied.error());

  InstallOptions options;
  options.allow_privileged = false;
  options.faults = std::move(faults);
  if (auto installed = install_package(root, *package, {signature, version}, std::move(options)); !installed) {
    return failed(installed.error());
  }
  sync_directory(root.parent_path());
  return 0;
}

}  // namespace quorvin
