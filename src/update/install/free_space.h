// Whether the file systems an update writes to have room for it, asked
// before the package is downloaded: a disk that fills up halfway through
// the download or the unpacking fails late, after minutes of transfer, and
// leaves the user's disk full.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace quorvin {

// The free space of one file system, as an unprivileged process may use it.
struct FileSystemRoom {
  dev_t device = 0;
  std::uint64_t free_bytes = 0;
};

// What an update writes: the package (downloaded into a file beside the
// install root, or in the temporary directory) and the unpacked tree
// beside the install root (for a system-wide install, root's step keeps a
// copy of the package there too, which counts here as well).
struct UpdateFootprint {
  std::uint64_t package_bytes = 0;
  std::uint64_t tree_bytes = 0;
};

// Any thread. Sizes for messages: "512 bytes", "3.4 MiB", "1.2 GiB".
std::string describe_size(std::uint64_t bytes);

// Any thread. The judgement alone, for given free space: the package's
// file system needs room for the package, the install root's for the
// package and the tree (both, when they are one). The message names
// `install_root`'s folder and both figures.
Result<void> judge_room(const std::filesystem::path& install_root, FileSystemRoom package_room,
                        FileSystemRoom root_room, UpdateFootprint footprint);

// Any thread; blocks while it walks the install root. The room needed, the
// installed tree's size standing in for the new one's, and the judgement
// on the file systems of `package_fd` and of the install root's folder.
// `package_bytes` is the length the response announced, if any. A file
// system whose free space cannot be read is not judged.
Result<void> check_room_for_update(const std::filesystem::path& install_root, int package_fd,
                                   std::optional<std::uint64_t> package_bytes);

}  // namespace quorvin
