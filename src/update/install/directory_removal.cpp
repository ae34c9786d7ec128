#include "update/install/directory_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace quorvin {
namespace {

// Opens the directory `name` of `parent_fd` for reading, never through a
// symbolic link. One its owner may not read (mode 0 or 0300, as a package
// may carry) is first opened as a bare handle and given the owner's bits
// through that handle, which names the directory itself and not a path.
int open_directory_to_empty(int parent_fd, const std::string& name) {
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  const int handle = ::openat(parent_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat status {};
  int opened = -1;
  if (::fstat(handle, &status) == 0 &&
      ::chmod(("/proc/self/fd/" + std::to_string(handle)).c_str(), (status.st_mode & 07777) | S_IRWXU) == 0) {
    opened = ::openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ::close(handle);
  return opened;
}

}  // namespace

std::vector<std::string> directory_entries(int fd) {
  std::vector<std::string> names;
  const int own = ::dup(fd);
  DIR* stream = own >= 0 ? ::fdopendir(own) : nullptr;
  if (stream == nullptr) {
    if (own >= 0) ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return names;
}

void remove_tree_at(int parent_fd, const std::string& name, const BeforeDescending& before_descending) {
  struct stat status {};
  if (::fstatat(parent_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlinkat(parent_fd, name.c_str(), 0);
    return;
  }
  if (before_descending) before_descending(parent_fd, name);
  const int fd = open_directory_to_empty(parent_fd, name);
  if (fd < 0) {
    // No longer a directory (ELOOP, ENOTDIR): the entry was replaced since
    // it was looked at; whatever it is now, only the entry itself goes.
    if (errno == ELOOP || errno == ENOTDIR) ::unlinkat(parent_fd, name.c_str(), 0);
    return;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && (opened.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(fd, (opened.st_mode & 07777) | S_IRWXU);
  }
  for (const auto& child : directory_entries(fd)) remove_tree_at(fd, child, before_descending);
  ::close(fd);
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTDIR) {
    // Replaced by a file or a link after it was emptied: that entry goes,
    // and nothing it may point at.
    ::unlinkat(parent_fd, name.c_str(), 0);
  }
}

void remove_tree(const std::filesystem::path& path, const BeforeDescending& before_descending) {
  std::filesystem::path absolute = path.lexically_normal();
  if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
  const std::string name = absolute.filename().string();
  if (name.empty() || name == "." || name == "..") return;
  const std::filesystem::path parent = absolute.has_parent_path() ? absolute.parent_path() : ".";
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  remove_tree_at(parent_fd, name, before_descending);
  ::close(parent_fd);
}

}  // namespace quorvin
