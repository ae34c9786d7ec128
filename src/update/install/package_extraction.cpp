#include "update/install/package_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "update/install/archive_library.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

// Released by the loaded library's own functions, looked up at run time.
using ArchiveHandle = std::unique_ptr<archive, int (*)(archive*)>;

// libarchive's own guards back up the checks below: it refuses to write
// through any symbolic link on the way to an entry, and to accept ".." or
// absolute names. Owners, ACLs, extended attributes and file flags are not
// restored, so a package cannot carry capabilities or immutable files.
// ARCHIVE_EXTRACT_UNLINK stays off: with it, libarchive would delete a
// symbolic link found on the way instead of refusing the entry.
constexpr int kExtractFlags =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

std::string archive_message(const ArchiveLibrary& library, archive* handle) {
  const char* text = library.error_string(handle);
  return text != nullptr ? text : "unknown archive error";
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const auto component = path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

bool is_within(const fs::path& candidate, const fs::path& root) {
  const auto relative = candidate.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Where a symbolic link at `link_relative` (below the extraction directory)
// with `target` points, judged on the text alone. Fails for an absolute
// target or one that climbs above the extraction directory.
Result<void> check_symlink_text(std::string_view link_relative, std::string_view target) {
  if (!target.empty() && target.front() == '/') return fail("symlink target is absolute");
  auto stack = split_components(link_relative);
  if (!stack.empty()) stack.pop_back();
  for (const auto component : split_components(target)) {
    if (component == "..") {
      if (stack.empty()) return fail("symlink target leaves the extraction directory");
      stack.pop_back();
    } else {
      stack.push_back(component);
    }
  }
  return success();
}

// The same question asked of the file system: the text check cannot see a
// target that passes through an earlier link (for example "l/.." with l
// pointing at "."), so every link is also resolved as the kernel would.
Result<void> check_symlink_on_disk(const fs::path& link, const fs::path& root) {
  std::error_code error;
  const auto target = fs::read_symlink(link, error);
  if (error) return fail(error.message());
  const auto resolved = fs::weakly_canonical(link.parent_path() / target, error);
  if (error) return fail(error.message());
  if (resolved != root && !is_within(resolved, root)) return fail("symlink target leaves the extraction directory");
  return success();
}

// Nothing is written through a symbolic link, even one that stays inside:
// every directory on the way to an entry must be a real one (or not exist
// yet, to be created as a real one).
bool reached_without_symlinks(const fs::path& root, const std::string& relative) {
  fs::path walk = root;
  auto components = split_components(relative);
  if (!components.empty()) components.pop_back();
  for (const auto component : components) {
    walk /= std::string(component);
    struct stat status {};
    if (::lstat(walk.c_str(), &status) != 0) return true;
    if (!S_ISDIR(status.st_mode)) return false;
  }
  return true;
}

// A hard link must name a regular file that was unpacked earlier and is
// reached without passing through a symbolic link.
Result<void> check_hard_link_source(const fs::path& root, const std::string& source_relative) {
  fs::path walk = root;
  const auto components = split_components(source_relative);
  for (std::size_t i = 0; i < components.size(); ++i) {
    walk /= std::string(components[i]);
    struct stat status {};
    if (::lstat(walk.c_str(), &status) != 0) return fail("hard link source does not exist");
    const bool last = i + 1 == components.size();
    if (S_ISLNK(status.st_mode)) return fail("hard link source passes through a symbolic link");
    if (!last && !S_ISDIR(status.st_mode)) return fail("hard link source is not inside a directory");
    if (last && !S_ISREG(status.st_mode)) return fail("hard link source is not a regular file");
  }
  if (components.empty()) return fail("hard link source is the extraction directory");
  return success();
}

std::string unpack_failure(std::string_view entry, const fs::path& directory) {
  return "failed to unpack `" + std::string(entry) + "` into `" + directory.string() + "`";
}

Result<void> copy_entry_data(const ArchiveLibrary& library, archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = library.read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return success();
    if (status < ARCHIVE_WARN) return fail(archive_message(library, reader));
    if (library.write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return fail(archive_message(library, writer));
    }
  }
}

struct TopDirectory {
  mode_t mode;
  time_t mtime;
  long mtime_nsec;
};

}  // namespace

std::optional<std::string> path_inside_package(std::string_view entry_path) {
  if (entry_path.empty() || entry_path.front() == '/') return std::nullopt;
  // The first component is taken before "." components are skipped, so an
  // archive made with `tar -C dir .` ("./bin/app") lands where one made
  // from the parent ("App/bin/app") does.
  const auto first_end = std::min(entry_path.find('/'), entry_path.size());
  if (entry_path.substr(0, first_end) == "..") return std::nullopt;
  std::string inside;
  const auto rest = first_end < entry_path.size() ? entry_path.substr(first_end + 1) : std::string_view{};
  for (const auto component : split_components(rest)) {
    if (component == "..") return std::nullopt;
    if (!inside.empty()) inside += '/';
    inside += component;
  }
  return inside;
}

namespace {

// Feeds libarchive from a file with pread(), in blocks, so that only one
// block of the package is in memory at a time and the descriptor's own
// offset is left alone.
struct FileSource {
  const ArchiveLibrary* library = nullptr;
  int fd = -1;
  off_t offset = 0;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(std::size_t{256} * 1024);
};

la_ssize_t read_file_source(archive* handle, void* data, const void** buffer) {
  auto* source = static_cast<FileSource*>(data);
  for (;;) {
    const ssize_t count = ::pread(source->fd, source->block.data(), source->block.size(), source->offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      source->library->set_error(handle, errno, "failed to read the update package: %s", std::strerror(errno));
      return -1;
    }
    source->offset += count;
    *buffer = source->block.data();
    return count;
  }
}

Result<ExtractedTree> extract_from(const ArchiveLibrary& library, const std::function<int(archive*)>& open,
                                   const fs::path& directory);

}  // namespace

Result<ExtractedTree> extract_package(std::span<const std::uint8_t> package, const fs::path& directory) {
  const ArchiveLibrary& library = *TRY(archive_library());
  return extract_from(
      library, [&](archive* reader) { return library.read_open_memory(reader, package.data(), package.size()); },
      directory);
}

Result<ExtractedTree> extract_package_file(int fd, const fs::path& directory) {
  const ArchiveLibrary& library = *TRY(archive_library());
  FileSource source;
  source.library = &library;
  source.fd = fd;
  return extract_from(
      library, [&](archive* reader) { return library.read_open(reader, &source, nullptr, read_file_source, nullptr); },
      directory);
}

namespace {

Result<ExtractedTree> extract_from(const ArchiveLibrary& library, const std::function<int(archive*)>& open,
                                   const fs::path& directory) {
  // libarchive checks every component of the absolute names it is given for
  // symbolic links, so the base must have none of its own.
  std::error_code error;
  const fs::path root = fs::canonical(directory, error);
  if (error) return fail(error.message() + ": " + directory.string());

  ArchiveHandle reader(library.read_new(), library.read_free);
  ArchiveHandle writer(library.write_disk_new(), library.write_free);
  if (!reader || !writer) return fail("out of memory while opening the update package");
  library.read_support_filter_gzip(reader.get());
  library.read_support_format_tar(reader.get());
  library.write_disk_set_options(writer.get(), kExtractFlags);
  if (open(reader.get()) != ARCHIVE_OK) {
    return fail(archive_message(library, reader.get()));
  }

  std::optional<TopDirectory> top;
  std::vector<fs::path> symlinks;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = library.read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return fail(archive_message(library, reader.get()));

    const char* raw_name = library.entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto relative = path_inside_package(name);
    if (!relative) return fail(unpack_failure(name, root));

    const mode_t type = library.entry_filetype(entry);
    const char* hardlink = library.entry_hardlink(entry);
    const bool is_hardlink = hardlink != nullptr;
    if (!is_hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return fail(unpack_failure(name, root));
    }
    library.entry_set_perm(entry, library.entry_perm(entry) & 0777);

    if (relative->empty()) {
      // The packaged directory itself: its mode and time become the
      // extraction directory's once everything below it is written.
      if (type != AE_IFDIR || is_hardlink) return fail(unpack_failure(name, root));
      top = TopDirectory{library.entry_perm(entry), library.entry_mtime(entry), library.entry_mtime_nsec(entry)};
      continue;
    }

    const fs::path destination = root / *relative;
    if (!reached_without_symlinks(root, *relative)) return fail(unpack_failure(name, root));
    if (is_hardlink) {
      if (*hardlink == '\0') return fail("hard link listed for " + name + " but no link name found");
      const auto source = path_inside_package(hardlink);
      const auto reason = source ? check_hard_link_source(root, *source)
                                 : Result<void>(fail("hard link source leaves the extraction directory"));
      if (!reason) {
        return fail(reason.error() + " when hard linking " + std::string(hardlink) + " to " + destination.string());
      }
      library.entry_set_hardlink(entry, (root / *source).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = library.entry_symlink(entry);
      if (target == nullptr || *target == '\0') return fail("symlink destination for " + name + " is empty");
      if (auto reason = check_symlink_text(*relative, target); !reason) {
        return fail(reason.error() + " when symlinking " + std::string(target) + " to " + destination.string());
      }
    }

    library.entry_set_pathname(entry, destination.c_str());
    if (library.write_header(writer.get(), entry) < ARCHIVE_WARN) return fail(unpack_failure(name, root));
    if (library.entry_size(entry) > 0) {
      if (auto copied = copy_entry_data(library, reader.get(), writer.get()); !copied) {
        return fail(unpack_failure(name, root));
      }
    }
    if (library.write_finish_entry(writer.get()) < ARCHIVE_WARN) return fail(unpack_failure(name, root));

    if (type == AE_IFLNK && !is_hardlink) {
      if (auto reason = check_symlink_on_disk(destination, root); !reason) {
        return fail(reason.error() + " when symlinking " + std::string(library.entry_symlink(entry)) + " to " +
                    destination.string());
      }
      symlinks.push_back(destination);
    }
  }
  // Directory modes and times are applied here, after their contents.
  if (library.write_close(writer.get()) < ARCHIVE_WARN) return fail(archive_message(library, writer.get()));

  // A later entry may have replaced a directory that an earlier link
  // passes through; every link must still resolve inside.
  for (const auto& link : symlinks) {
    struct stat status {};
    if (::lstat(link.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) continue;
    if (auto reason = check_symlink_on_disk(link, root); !reason) {
      std::error_code ignored;
      return fail(reason.error() + " when symlinking " + fs::read_symlink(link, ignored).string() + " to " +
                  link.string());
    }
  }

  if (top) {
    if (::chmod(root.c_str(), top->mode) != 0) return fail(unpack_failure(".", root));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {top->mtime, top->mtime_nsec}};
    ::utimensat(AT_FDCWD, root.c_str(), times, 0);
  }
  return ExtractedTree{top.has_value()};
}

}  // namespace

}  // namespace quorvin
