#include "update/install/package_installation.h"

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

#include "net/http_client.h"
#include "update/install/directory_removal.h"
#include "update/install/install_root.h"
#include "update/install/install_root_marker.h"
#include "update/install/package_extraction.h"
#include "update/install/privileged_step.h"
#include "update/install/privileged_step_outcome.h"
#include "update/signing/release_tag.h"
#include "update/signing/signature_verification.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExtractionName = "extract";
constexpr const char* kBackupName = "backup";
// The name the old tree takes inside the backup directory.
constexpr const char* kBackupTreeName = "current_app";

std::string io_failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool permission_denied(int error) { return error == EACCES || error == EPERM; }

// Flushes the entries (a rename's result) of the directory open at `fd`,
// which may be a bare O_PATH handle, to disk.
void sync_directory(int fd) {
  const int readable = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  ::fsync(readable);
  ::close(readable);
}

// The entry `name` of the directory open at `parent_fd`, looked at without
// following a symbolic link.
bool stat_at(int parent_fd, const std::string& name, struct stat& status) {
  return ::fstatat(parent_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_missing_at(int parent_fd, const std::string& name) {
  struct stat status {};
  return !stat_at(parent_fd, name, status) && errno == ENOENT;
}

// The directory `name` of `parent_fd` opened for reading, or -1 when it is
// anything else (a symbolic link included).
int open_directory_at(int parent_fd, const std::string& name) {
  return ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// True when `name` of `parent_fd` is a real directory holding the install
// root marker as a regular file.
bool is_marked_directory_at(int parent_fd, const std::string& name) {
  const int fd = open_directory_at(parent_fd, name);
  if (fd < 0) return false;
  struct stat status {};
  const bool marked = stat_at(fd, std::string(kInstallRootMarker), status) && S_ISREG(status.st_mode);
  ::close(fd);
  return marked;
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

std::string others_may_change(const fs::path& path) {
  return "`" + path.string() + "` may be changed by users other than the administrator; nothing was installed";
}

// Every folder above `root`, up to "/", belongs to root and is writable by
// nobody else (a sticky folder such as /tmp excepted, as for
// only_root_can_change). Otherwise another user could rename a folder on
// the way and put a tree of their own where root looks.
Result<void> check_folders_above(const fs::path& root) {
  for (fs::path directory = root.parent_path();; directory = directory.parent_path()) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0 ||
        ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0)) {
      return fail(others_may_change(directory));
    }
    if (directory == directory.root_path()) return success();
  }
}

// Every entry of the tree open at `fd` (whose path is `path`) belongs to
// root, and none but symbolic links (whose mode means nothing) is writable
// by group or others. Folders are entered through descriptors opened
// without following links, so the walk stays inside the tree.
Result<void> check_tree_is_roots(int fd, const fs::path& path) {
  for (const auto& name : directory_entries(fd)) {
    struct stat status {};
    if (!stat_at(fd, name, status)) return fail(io_failure("Failed to read `" + (path / name).string() + "`", errno));
    if (status.st_uid != 0 || (!S_ISLNK(status.st_mode) && (status.st_mode & 022) != 0)) {
      return fail(others_may_change(path / name));
    }
    if (!S_ISDIR(status.st_mode)) continue;
    const int child = open_directory_at(fd, name);
    if (child < 0) return fail(io_failure("Failed to read `" + (path / name).string() + "`", errno));
    auto checked = check_tree_is_roots(child, path / name);
    ::close(child);
    if (!checked) return checked;
  }
  return success();
}

// The install root the privileged step may replace: the application
// directory holding the executable that runs, proven by the marker, which
// only root can change, from every folder above it to every file in it.
Result<fs::path> install_root_of_this_executable() {
  auto executable = TRY(running_executable_path());
  auto derived = TRY(derive_install_root(executable));
  const fs::path root = derived.lexically_normal();
  TRY(check_folders_above(root));
  TRY(check_install_root_marker(root));
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(io_failure("Failed to open `" + root.string() + "`", errno));
  struct stat status {};
  Result<void> checked = success();
  if (::fstat(fd, &status) != 0 || status.st_uid != 0 || (status.st_mode & 022) != 0) {
    checked = fail(others_may_change(root));
  } else {
    checked = check_tree_is_roots(fd, root);
  }
  ::close(fd);
  TRY(std::move(checked));
  return root;
}

// The longest signature line the privileged step reads: a minisign
// signature in base64 is well under 1 KiB, a deployer's trusted comment
// included.
constexpr std::size_t kMaxSignatureLine = std::size_t{64} * 1024;

// Reads the signature line from `fd` (see run_privileged_install). What
// was read past its line feed is the start of the package and is left in
// `rest`.
Result<std::string> read_signature_line(int fd, std::string& rest) {
  std::string read;
  std::vector<char> buffer(4096);
  for (;;) {
    if (const auto end = read.find('\n'); end != std::string::npos) {
      rest = read.substr(end + 1);
      read.resize(end);
      return read;
    }
    if (read.size() > kMaxSignatureLine) {
      return fail("The signature line on standard input is longer than " + std::to_string(kMaxSignatureLine) +
                  " bytes");
    }
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(io_failure("Failed to read the signature", errno));
    if (count == 0) return fail("Standard input ended before the signature line did");
    read.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

fs::path normalised_root(const fs::path& install_root) {
  std::error_code error;
  fs::path root = fs::absolute(install_root, error).lexically_normal();
  if (error) root = install_root.lexically_normal();
  if (!root.has_filename() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
  return root;
}

}  // namespace

std::string work_directory_prefix(const fs::path& install_root) {
  return "." + normalised_root(install_root).filename().string() + ".quorvin-update-";
}

void recover_interrupted_installations(const fs::path& install_root) {
  const fs::path root = normalised_root(install_root);
  const int parent_fd = ::open(root.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  const std::string name = root.filename().string();
  const std::string prefix = work_directory_prefix(root);
  const auto entries = directory_entries(parent_fd);
  // Earlier versions moved the old tree to ".<name>.quorvin-old-*" with a
  // shell command run as the administrator; a kill before the new tree took
  // its place left it there.
  for (const auto& entry : entries) {
    if (entry.starts_with("." + name + ".quorvin-old-") && is_missing_at(parent_fd, name) &&
        is_marked_directory_at(parent_fd, entry)) {
      ::renameat(parent_fd, entry.c_str(), parent_fd, name.c_str());
    }
  }
  for (const auto& work : entries) {
    if (!work.starts_with(prefix)) continue;
    const int fd = open_directory_at(parent_fd, work);
    if (fd < 0) continue;
    // A live installation holds its lock; only a dead one's is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A two-rename swap cut between its renames left the old tree in the
      // backup directory and nothing at the install root.
      const int backup = open_directory_at(fd, kBackupName);
      if (backup >= 0 && is_missing_at(parent_fd, name) && is_marked_directory_at(backup, kBackupTreeName)) {
        ::renameat(backup, kBackupTreeName, parent_fd, name.c_str());
        sync_directory(parent_fd);
      }
      if (backup >= 0) ::close(backup);
      remove_tree_at(parent_fd, work);
    }
    ::close(fd);
  }
  ::close(parent_fd);
}

Installation::Installation(fs::path install_root, const PackageFile& package, SignedRelease release,
                           InstallOptions options)
    : install_root_(std::move(install_root)),
      root_name_(install_root_.filename().string()),
      package_(&package),
      release_(std::move(release)),
      options_(std::move(options)) {}

Installation::Installation(Installation&& other) noexcept
    : install_root_(std::move(other.install_root_)),
      root_name_(std::move(other.root_name_)),
      work_directory_(std::move(other.work_directory_)),
      work_name_(std::move(other.work_name_)),
      package_(other.package_),
      release_(std::move(other.release_)),
      options_(std::move(other.options_)),
      parent_fd_(std::exchange(other.parent_fd_, -1)),
      work_fd_(std::exchange(other.work_fd_, -1)),
      work_beside_root_(other.work_beside_root_),
      swapped_(other.swapped_),
      cleaned_up_(std::exchange(other.cleaned_up_, true)) {}

Installation::~Installation() {
  clean_up();
  if (parent_fd_ >= 0) ::close(parent_fd_);
}

fs::path Installation::extraction_directory() const { return work_directory_ / kExtractionName; }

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
  TRY(check_install_root_marker(root));

  Installation installation(root, package, std::move(release), std::move(options));
  installation.cleaned_up_ = false;
  // Every rename and removal from here on is relative to this descriptor,
  // so that each names exactly the entry beside the install root that was
  // meant, whatever happens to the path meanwhile.
  // A bare handle (O_PATH) serves every *at() call and needs no read
  // permission on the folder, which the user may lack.
  installation.parent_fd_ = ::open(root.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (installation.parent_fd_ < 0) {
    return fail(io_failure("Failed to open the directory `" + root.parent_path().string() + "`", errno));
  }
  // Beside the install root, the final renames stay on one file system.
  // The template goes through the descriptor's own name in /proc, so the
  // directory is made in the very folder that was opened.
  std::string work =
      "/proc/self/fd/" + std::to_string(installation.parent_fd_) + "/" + work_directory_prefix(root) + "XXXXXX";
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
  installation.work_name_ = fs::path(work).filename().string();
  installation.work_directory_ = root.parent_path() / installation.work_name_;
  installation.work_fd_ = open_directory_at(installation.parent_fd_, installation.work_name_);
  if (installation.work_fd_ < 0) {
    return fail(
        io_failure("Failed to open the temporary directory `" + installation.work_directory_.string() + "`", errno));
  }
  // Held for the installation's life, so that another process can tell a
  // live work directory from one left behind.
  ::flock(installation.work_fd_, LOCK_EX);

  for (const char* name : {kBackupName, kExtractionName}) {
    if (::mkdirat(installation.work_fd_, name, 0700) != 0) {
      return fail(io_failure(
          "Failed to create the temporary directory `" + (installation.work_directory_ / name).string() + "`", errno));
    }
  }
  TRY(installation.reach(InstallStage::Prepared));

  const fs::path extraction = installation.extraction_directory();
  auto extracted = TRY(extract_package_file(package.fd(), extraction));
  if (!extracted.has_top_directory) {
    // Without a mode of its own in the package, the new top directory
    // keeps the installed one's.
    struct stat status {};
    const int fd = open_directory_at(installation.work_fd_, kExtractionName);
    if (fd >= 0 && stat_at(installation.parent_fd_, installation.root_name_, status)) {
      ::fchmod(fd, status.st_mode & 0777);
    }
    if (fd >= 0) ::close(fd);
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
  ::syncfs(installation.work_fd_);
  TRY(installation.reach(InstallStage::Extracted));
  return installation;
}

Result<void> Installation::swap() {
  if (cleaned_up_) return fail("The installation has already ended");
  if (swapped_ != Swapped::No) return success();
  if (!work_beside_root_) return swap_with_privileges();
  return swap_by_exchange();
}

int Installation::exchange_error(int injected) const {
  if (injected != 0) return injected;
  return ::renameat2(work_fd_, kExtractionName, parent_fd_, root_name_.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int Installation::move_between(int from_fd, const char* from, int to_fd, const char* to, int injected) const {
  if (injected != 0) return injected;
  return ::renameat(from_fd, from, to_fd, to) == 0 ? 0 : errno;
}

Result<void> Installation::swap_by_exchange() {
  const int error = exchange_error(options_.faults.exchange_errno);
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
  const fs::path aside = work_directory_ / kBackupName / kBackupTreeName;
  const int backup = open_directory_at(work_fd_, kBackupName);
  if (backup < 0) return fail(io_failure("Failed to open `" + (work_directory_ / kBackupName).string() + "`", errno));
  const auto put_back = [&] { return move_between(backup, kBackupTreeName, parent_fd_, root_name_.c_str(), 0); };
  const int aside_error =
      move_between(parent_fd_, root_name_.c_str(), backup, kBackupTreeName, options_.faults.move_aside_errno);
  if (permission_denied(aside_error)) {
    ::close(backup);
    return swap_with_privileges();
  }
  if (aside_error != 0) {
    ::close(backup);
    return fail(io_failure("Failed to move `" + install_root_.string() + "` aside", aside_error));
  }
  if (auto reached = reach(InstallStage::MovedAside); !reached) {
    put_back();
    ::close(backup);
    return reached;
  }
  const int place_error =
      move_between(work_fd_, kExtractionName, parent_fd_, root_name_.c_str(), options_.faults.place_errno);
  if (place_error != 0) {
    std::string message =
        io_failure("Failed to put the new version in place at `" + install_root_.string() + "`", place_error);
    if (const int error = put_back(); error != 0) {
      // The work directory must stay: recover_interrupted_installations()
      // puts the old tree back once the lock is released.
      message += io_failure("; the previous version is kept in `" + aside.string() + "`", error);
      work_directory_.clear();
      work_name_.clear();
      if (work_fd_ >= 0) ::close(std::exchange(work_fd_, -1));
    }
    ::close(backup);
    return fail(message);
  }
  ::close(backup);
  swapped_ = Swapped::Renamed;
  if (auto reached = reach(InstallStage::Swapped); !reached) {
    (void)undo_swap();
    return reached;
  }
  return success();
}

Result<void> Installation::swap_with_privileges() {
  const auto refused = [] { return fail(std::string(kPrivilegedStepFailed)); };
  if (!options_.allow_privileged) return refused();
  // A tree unpacked on this side is never handed over: the administrator's
  // step unpacks its own copy of the package.
  if (!work_name_.empty()) {
    remove_tree_at(parent_fd_, work_name_);
    work_directory_.clear();
    work_name_.clear();
    if (work_fd_ >= 0) ::close(std::exchange(work_fd_, -1));
  }
  const fs::path helper = options_.privileged_helper.empty() ? running_executable() : options_.privileged_helper;
  // Only programs named by absolute path run with the administrator's
  // rights, and the step itself must be a file the user cannot replace.
  // The step replaces the application directory it lies in, so it must
  // lie in this one: anything else would ask for consent to no purpose.
  if (!options_.privilege_program.is_absolute() || !helper.is_absolute() || !only_root_can_change(helper)) {
    return refused();
  }
  if (auto derived = derive_install_root(helper); !derived || derived->lexically_normal() != install_root_) {
    return refused();
  }
  if (auto ran = run_privileged_install_step(options_.privilege_program, helper, package_->fd(), release_.signature);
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
      const int error = exchange_error(0);
      if (error != 0) return fail(io_failure("Failed to put the previous version back", error));
      break;
    }
    case Swapped::Renamed: {
      const int backup = open_directory_at(work_fd_, kBackupName);
      int error = backup < 0 ? errno : 0;
      if (error == 0) error = move_between(parent_fd_, root_name_.c_str(), work_fd_, kExtractionName, 0);
      if (error == 0) error = move_between(backup, kBackupTreeName, parent_fd_, root_name_.c_str(), 0);
      if (backup >= 0) ::close(backup);
      if (error != 0) return fail(io_failure("Failed to put the previous version back", error));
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
  if (!work_name_.empty()) remove_tree_at(parent_fd_, work_name_, options_.faults.before_descending);
  if (work_fd_ >= 0) ::close(std::exchange(work_fd_, -1));
  // What `touch` would do to the install root, without running a program
  // found through PATH: its times become now, so desktop caches notice.
  if (swapped_ != Swapped::No) {
    ::utimensat(parent_fd_, root_name_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    sync_directory(parent_fd_);
  }
}

Result<void> install_package(const fs::path& install_root, const PackageFile& package, SignedRelease release,
                             InstallOptions options) {
  auto installation = TRY(Installation::prepare(install_root, package, std::move(release), std::move(options)));
  TRY(installation.swap());
  installation.clean_up();
  return success();
}

Result<void> install_package(const fs::path& install_root, std::span<const std::uint8_t> package,
                             InstallOptions options) {
  auto file = TRY(PackageFile::from_bytes(package));
  return install_package(install_root, file, {}, std::move(options));
}

int run_privileged_install(std::span<const std::string_view> arguments, std::string_view pubkey,
                           std::string_view installed_version, InstallFaults faults) {
  const auto failed = [](const std::string& message) {
    std::cerr << kPrivilegedStepFailurePrefix << message << "\n";
    return 1;
  };
  if (!arguments.empty()) {
    std::cerr << "usage: " << kPrivilegedInstallFlag << " < SIGNATURE-LINE-THEN-PACKAGE\n";
    return 2;
  }
  // Nothing the caller says decides what is replaced: the install root is
  // the directory of this executable, which the administrator installed.
  auto root = install_root_of_this_executable();
  if (!root) return failed(root.error());

  std::string start_of_package;
  auto signature = read_signature_line(STDIN_FILENO, start_of_package);
  if (!signature) return failed(signature.error());
  // The copy is this process's own: an unnamed file that no other process
  // can open, hashed as it is written. Whatever the user's side does from
  // now on changes nothing here.
  auto package = PackageFile::create_beside(*root);
  if (!package) return failed(package.error());
  if (auto copied =
          package->append({reinterpret_cast<const std::uint8_t*>(start_of_package.data()), start_of_package.size()});
      !copied) {
    return failed(copied.error());
  }
  if (auto copied = package->append_from(STDIN_FILENO, kDefaultMaxPackageBytes); !copied) {
    return failed(copied.error());
  }
  auto trusted_comment = verify_package_file(*package, *signature, pubkey);
  if (!trusted_comment) return failed(trusted_comment.error());
  if (auto newer = check_package_is_newer(*trusted_comment, installed_version); !newer) return failed(newer.error());
  if (faults.at_stage) {
    if (auto reached = faults.at_stage(InstallStage::Verified); !reached) return failed(reached.error());
  }

  InstallOptions options;
  options.allow_privileged = false;
  options.faults = std::move(faults);
  if (auto installed = install_package(*root, *package, {*signature}, std::move(options)); !installed) {
    return failed(installed.error());
  }
  return 0;
}

}  // namespace quorvin
