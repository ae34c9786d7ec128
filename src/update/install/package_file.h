// An update package on disk: an open file without a name, written once (by
// the download, or by the privileged step copying what it was handed) and
// read afterwards by verification and extraction. The package never has to
// fit in memory, and while it has no name no other process can open it by
// path: beside a root-owned install root only the administrator's process
// that made it can reach it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"
#include "update/signing/sodium_library.h"

namespace quorvin {

// The BLAKE2b-512 digest of a package, which prehashed signatures sign.
using PackageDigest = std::array<std::uint8_t, 64>;

class PackageFile {
 public:
  // Any thread. A new, empty package file beside `install_root` (in its
  // parent directory, so that it shares the file system and the owner of
  // the install root), or in the system's temporary directory when the
  // parent cannot take it. Messages: the input/output error's, or "The
  // package digest cannot be computed: " and why libsodium cannot be used
  // (sodium_library()).
  static Result<PackageFile> create_beside(const std::filesystem::path& install_root);

  // Any thread. A package file in memory holding `bytes`; for tests and for
  // callers that already hold a package.
  static Result<PackageFile> from_bytes(std::span<const std::uint8_t> bytes);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  // Any thread. Closes the file; with its last descriptor gone, the
  // file system frees it.
  ~PackageFile();

  // Any thread, one writer at a time. Appends `bytes` and feeds them to the
  // digest.
  Result<void> append(std::span<const std::uint8_t> bytes);

  // Any thread. Appends everything readable from `fd` until its end, but
  // never more than `limit` bytes in total: past it, fails with
  // package_too_large_message(limit) and stops reading.
  Result<void> append_from(int fd, std::uint64_t limit);

  // Any thread. Bytes written so far.
  std::uint64_t size() const { return size_; }

  // Any thread. The digest of everything appended so far.
  PackageDigest digest() const;

  // Any thread. The open descriptor, for readers that use pread() (so the
  // file offset does not matter) or that take a copy with dup().
  int fd() const { return fd_; }

  // Any thread. Reads the whole file into memory; for the legacy
  // signatures that sign the package itself rather than its digest.
  Result<std::string> read_all() const;

  // Any thread. Flushes the file's data to disk.
  Result<void> sync() const;

 private:
  PackageFile(int fd, const SodiumLibrary& sodium);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  const SodiumLibrary* sodium_ = nullptr;
  crypto_generichash_state hash_{};
};

// Any thread. The message for a package that grew past `limit` bytes.
std::string package_too_large_message(std::uint64_t limit);

}  // namespace quorvin
