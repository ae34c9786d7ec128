/*
 * Keeps an update package in a file without a lasting name and hashes it as it arrives.
 * create_beside() and from_bytes() open the descriptor, which the PackageFile then owns and
 * closes. Both ways of adding data go through append(), which advances the running hash and size_,
 * the latter also being the next write position. digest(), read_all() and sync() leave that state
 * alone, so more can be appended after them.
 */
#include "update/install/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quorvin {
namespace {

namespace fs = std::filesystem;

std::string io_failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Loading the library comes first in both factories, so a failure here leaves no descriptor to
// close.
Result<const SodiumLibrary*> digest_library() {
  auto sodium = sodium_library();
  if (!sodium) return fail("The package digest cannot be computed: " + sodium.error());
  return sodium;
}

// An unnamed file in `directory`; -1 with errno set when the directory
// cannot take one.
int unnamed_file_in(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean that the file system or kernel lacks O_TMPFILE; a kernel that does not know
  // the flag sees a directory opened for writing and answers EISDIR. Other errors, such as missing
  // permission, are returned as they are.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = (directory / ".quorvin-package-XXXXXX").string();
  // mkostemp() writes the chosen name into the pattern, which is why it is a mutable string and
  // why unlink() can use it afterwards.
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

std::string package_too_large_message(std::uint64_t limit) {
  return "The update package is larger than the limit of " + std::to_string(limit) + " bytes";
}

PackageFile::PackageFile(int fd, const SodiumLibrary& sodium) : fd_(fd), sodium_(&sodium) {
  // No key is used. The output length is one of the hash's parameters, so asking for a shorter one
  // gives a different digest, not a prefix of this one.
  sodium_->generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// the new object.
PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), sodium_(other.sodium_), hash_(other.hash_) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    sodium_ = other.sodium_;
    hash_ = other.hash_;
  }
  return *this;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<PackageFile> PackageFile::create_beside(const fs::path& install_root) {
  const SodiumLibrary& sodium = *TRY(digest_library());
  std::error_code error;
  fs::path root = fs::absolute(install_root, error).lexically_normal();
  // A trailing slash leaves an empty last component: "/opt/app/" becomes "/opt/app" here, so that
  // the parent taken next is "/opt" and not the install root itself.
  if (!root.has_filename() && root.has_parent_path()) root = root.parent_path();
  int fd = install_root.empty() ? -1 : unnamed_file_in(root.parent_path());
  // An empty install root or a parent that cannot take a file leads to the temporary directory,
  // with "/tmp" as the last resort.
  if (fd < 0) {
    const fs::path temp = fs::temp_directory_path(error);
    fd = unnamed_file_in(error ? fs::path("/tmp") : temp);
  }
  if (fd < 0) return fail(io_failure("Failed to create a file for the update package", errno));
  return PackageFile(fd, sodium);
}

Result<PackageFile> PackageFile::from_bytes(std::span<const std::uint8_t> bytes) {
  const SodiumLibrary& sodium = *TRY(digest_library());
  const int fd = ::memfd_create("quorvin-package", MFD_CLOEXEC);
  if (fd < 0) return fail(io_failure("Failed to create a file for the update package", errno));
  PackageFile file(fd, sodium);
  TRY(file.append(bytes));
  return file;
}

Result<void> PackageFile::append(std::span<const std::uint8_t> bytes) {
  sodium_->generichash_update(&hash_, bytes.data(), bytes.size());
  while (!bytes.empty()) {
    // pwrite() may store only part of the data, so the loop advances size_ and the span by what
    // was really written. The hash took the whole span once, before the loop, and must not be
    // updated again here.
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(io_failure("Failed to write the update package", errno));
    }
    size_ += static_cast<std::uint64_t>(written);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return success();
}

Result<void> PackageFile::append_from(int fd, std::uint64_t limit) {
  std::vector<std::uint8_t> buffer(std::size_t{256} * 1024);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(io_failure("Failed to read the update package", errno));
    }
    if (count == 0) return success();
    // The subtraction cannot wrap below zero, even when size_ already exceeds the limit. With a
    // limit of 100 and 90 bytes stored, 10 more are accepted and 11 are refused before any of them
    // is written.
    if (static_cast<std::uint64_t>(count) > limit - std::min(limit, size_)) {
      return fail(package_too_large_message(limit));
    }
    if (auto written = append({buffer.data(), static_cast<std::size_t>(count)}); !written) return written;
  }
}

PackageDigest PackageFile::digest() const {
  // Finishing consumes the state, so a copy is finished.
  crypto_generichash_state copy = hash_;
  PackageDigest digest{};
  sodium_->generichash_final(&copy, digest.data(), digest.size());
  return digest;
}

Result<std::string> PackageFile::read_all() const {
  std::string bytes(static_cast<std::size_t>(size_), '\0');
  std::uint64_t done = 0;
  while (done < size_) {
    const ssize_t count =
        ::pread(fd_, bytes.data() + done, static_cast<std::size_t>(size_ - done), static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    // A count of zero means the file ends before size_ bytes. That sets no errno, so EIO is
    // reported in its place.
    if (count <= 0) return fail(io_failure("Failed to read the update package", count < 0 ? errno : EIO));
    done += static_cast<std::uint64_t>(count);
  }
  return bytes;
}

Result<void> PackageFile::sync() const {
  // EINVAL means that the file does not support synchronisation, which is not treated as a failed
  // write.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) return fail(io_failure("Failed to write the update package", errno));
  return success();
}

}  // namespace quorvin
