#include "update/install/archive_library.h"

#include <dlfcn.h>

#include <string>

namespace quorvin {
namespace {

template <class Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

Result<ArchiveLibrary> load_archive_library(const char* soname) {
  const auto failure = [soname] {
    const char* why = dlerror();
    return fail(std::string("update packages cannot be unpacked: ") + (why ? why : soname));
  };
  // By its name alone, so that the dynamic loader finds it where it would
  // find a linked library: the privileged step runs as root and must never
  // load one from a directory a user can write. Never closed: the
  // functions it hands out are kept for the run.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return failure();
  ArchiveLibrary functions;
  if (!look_up(library, "archive_read_new", functions.read_new) ||
      !look_up(library, "archive_read_free", functions.read_free) ||
      !look_up(library, "archive_read_support_filter_gzip", functions.read_support_filter_gzip) ||
      !look_up(library, "archive_read_support_format_tar", functions.read_support_format_tar) ||
      !look_up(library, "archive_read_open", functions.read_open) ||
      !look_up(library, "archive_read_open_memory", functions.read_open_memory) ||
      !look_up(library, "archive_read_next_header", functions.read_next_header) ||
      !look_up(library, "archive_read_data_block", functions.read_data_block) ||
      !look_up(library, "archive_write_disk_new", functions.write_disk_new) ||
      !look_up(library, "archive_write_free", functions.write_free) ||
      !look_up(library, "archive_write_disk_set_options", functions.write_disk_set_options) ||
      !look_up(library, "archive_write_header", functions.write_header) ||
      !look_up(library, "archive_write_data_block", functions.write_data_block) ||
      !look_up(library, "archive_write_finish_entry", functions.write_finish_entry) ||
      !look_up(library, "archive_write_close", functions.write_close) ||
      !look_up(library, "archive_error_string", functions.error_string) ||
      !look_up(library, "archive_set_error", functions.set_error) ||
      !look_up(library, "archive_entry_pathname", functions.entry_pathname) ||
      !look_up(library, "archive_entry_set_pathname", functions.entry_set_pathname) ||
      !look_up(library, "archive_entry_filetype", functions.entry_filetype) ||
      !look_up(library, "archive_entry_perm", functions.entry_perm) ||
      !look_up(library, "archive_entry_set_perm", functions.entry_set_perm) ||
      !look_up(library, "archive_entry_mtime", functions.entry_mtime) ||
      !look_up(library, "archive_entry_mtime_nsec", functions.entry_mtime_nsec) ||
      !look_up(library, "archive_entry_size", functions.entry_size) ||
      !look_up(library, "archive_entry_hardlink", functions.entry_hardlink) ||
      !look_up(library, "archive_entry_set_hardlink", functions.entry_set_hardlink) ||
      !look_up(library, "archive_entry_symlink", functions.entry_symlink)) {
    return failure();
  }
  return functions;
}

Result<const ArchiveLibrary*> archive_library() {
  static const Result<ArchiveLibrary> loaded = load_archive_library(kArchiveLibrary);
  if (!loaded) return fail(loaded.error());
  return &loaded.value();
}

}  // namespace quorvin
