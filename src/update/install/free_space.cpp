/*
 * Compares the space an update will need with what its file systems have free. The package's file
 * system is measured through an open descriptor and the install root's through its parent folder;
 * the device numbers then tell whether the two are one. The size of the installed tree is found by
 * walking it, and the verdict itself is pure arithmetic on these figures, so it can be tried
 * without a real disk.
 */
#include "update/install/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

namespace quorvin {
namespace {

namespace fs = std::filesystem;

FileSystemRoom room_of(const struct statvfs& info, dev_t device) {
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The cast makes the product 64 bits wide.
  return FileSystemRoom{device, static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
}

std::optional<FileSystemRoom> room_of_fd(int fd) {
  struct statvfs info {};
  struct stat status {};
  if (::fstatvfs(fd, &info) != 0 || ::fstat(fd, &status) != 0) return std::nullopt;
  return room_of(info, status.st_dev);
}

std::optional<FileSystemRoom> room_of_path(const fs::path& path) {
  struct statvfs info {};
  struct stat status {};
  if (::statvfs(path.c_str(), &info) != 0 || ::stat(path.c_str(), &status) != 0) return std::nullopt;
  return room_of(info, status.st_dev);
}

// The space the files under `root` take on disk, links not followed.
std::uint64_t tree_size(const fs::path& root) {
  // Sums allocated blocks, which st_blocks counts in units of 512 bytes whatever the file system's
  // block size. A 5000-byte file on 4 KiB blocks typically has 16 of them and adds 8192. Entries
  // that cannot be examined add nothing.
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) == 0) total += static_cast<std::uint64_t>(status.st_blocks) * 512;
  }
  return total;
}

std::string too_little(const fs::path& folder, std::uint64_t needed, const char* what, std::uint64_t free) {
  return "Not enough free space for the update in `" + folder.string() + "`: it needs " + describe_size(needed) +
         " for " + what + ", and " + describe_size(free) + " is free; nothing was downloaded";
}

}  // namespace

std::string describe_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  if (bytes < kKiB) return std::to_string(bytes) + " bytes";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / kKiB;
  int unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB. 5242880 bytes start as 5120 KiB and leave
  // after one step as "5.0 MiB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

Result<void> judge_room(const fs::path& install_root, FileSystemRoom package_room, FileSystemRoom root_room,
                        UpdateFootprint footprint) {
  const fs::path folder = install_root.parent_path();
  const std::uint64_t both = footprint.package_bytes + footprint.tree_bytes;
  // With a package of 100 MiB and a tree of 400 MiB, one shared file system needs 500 MiB. On
  // separate ones the package's needs 100 MiB and the install root's still 500. Exactly enough
  // passes.
  if (package_room.device == root_room.device) {
    if (root_room.free_bytes < both) {
      return fail(too_little(folder, both, "the package and the unpacked application", root_room.free_bytes));
    }
    return success();
  }
  if (package_room.free_bytes < footprint.package_bytes) {
    return fail("Not enough free space for the update package: it needs " + describe_size(footprint.package_bytes) +
                ", and " + describe_size(package_room.free_bytes) +
                " is free where it is downloaded; nothing was downloaded");
  }
  if (root_room.free_bytes < both) {
    return fail(too_little(folder, both, "the package and the unpacked application", root_room.free_bytes));
  }
  return success();
}

Result<void> check_room_for_update(const fs::path& install_root, int package_fd,
                                   std::optional<std::uint64_t> package_bytes) {
  const auto package_room = room_of_fd(package_fd);
  const auto root_room = room_of_path(install_root.parent_path());
  // Unknown room lets the update go ahead, and the tree is not walked for nothing.
  if (!package_room || !root_room) return success();
  // An unannounced package length counts as 0, so only the tree's size is then asked for.
  return judge_room(install_root, *package_room, *root_room, {package_bytes.value_or(0), tree_size(install_root)});
}

}  // namespace quorvin
