// Unpacking of an update package (a gzip-compressed tar archive of one
// application directory) into a fresh directory, writing nothing outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// Any thread. The path below the extraction directory for an archive entry
// named `entry_path`: its first component (the packaged directory's own
// name, or "." for an archive made from inside the directory) is dropped,
// "." and empty components are skipped. An empty result stands for the
// extraction directory itself. None when the entry would leave the
// extraction directory: an absolute path or any ".." component.
std::optional<std::string> path_inside_package(std::string_view entry_path);

// Any thread. Unpacks `package` into `directory`, which must exist and be
// empty. Directories, regular files, symbolic links and hard links are
// unpacked with their read, write and execute bits (setuid, setgid and
// sticky bits are dropped) and their modification times; the top-level
// directory entry gives `directory` its own mode and time. Refused, with
// nothing written outside `directory`: absolute or ".." paths, symbolic
// links whose target is absolute or resolves outside, hard links to
// anything but a regular file reached without symbolic links, entries
// written through a symbolic link, device nodes, FIFOs and sockets.
// Errors: the archive reader's message, "failed to unpack `{entry}` into
// `{directory}`", "{reason} when symlinking {target} to {link}", "{reason}
// when hard linking {source} to {link}", "symlink destination for {entry}
// is empty", "hard link listed for {entry} but no link name found", and
// archive_library()'s when libarchive cannot be loaded. What was unpacked
// before a failure stays in `directory` for the caller to remove.
struct ExtractedTree {
  // Whether the archive had an entry for its top-level directory (and so
  // gave `directory` a mode of its own).
  bool has_top_directory = false;
};
Result<ExtractedTree> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& directory);

// Any thread. The same for a package in the file open at `fd`, read from
// its start in blocks with pread() (the descriptor's offset is not used),
// so that a package of any size unpacks in bounded memory.
Result<ExtractedTree> extract_package_file(int fd, const std::filesystem::path& directory);

}  // namespace quorvin
