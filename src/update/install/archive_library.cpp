/*
 * Fills a table of function pointers from a shared library opened at run time, and keeps one such
 * table for the whole process. A table is handed out only when the lookups have succeeded as a
 * whole, so callers need not test single pointers.
 */
#include "update/install/archive_library.h"

#include "base/system_library.h"

namespace quorvin {

Result<ArchiveLibrary> load_archive_library(const char* soname) {
  auto library = TRY(SystemLibrary::open(soname, "update packages cannot be unpacked: "));
  ArchiveLibrary functions;
  // Each line ties an exported name to the member that receives its address. The member's type
  // comes from the compiled header and the name is a plain string, so the compiler cannot notice a
  // mismatched pair. A function added to the struct needs a line here too, or its pointer stays
  // null and the first call through it crashes.
  library.look_up("archive_read_new", functions.read_new)
      .look_up("archive_read_free", functions.read_free)
      .look_up("archive_read_support_filter_gzip", functions.read_support_filter_gzip)
      .look_up("archive_read_support_format_tar", functions.read_support_format_tar)
      .look_up("archive_read_open", functions.read_open)
      .look_up("archive_read_open_memory", functions.read_open_memory)
      .look_up("archive_read_next_header", functions.read_next_header)
      .look_up("archive_read_data_block", functions.read_data_block)
      .look_up("archive_write_disk_new", functions.write_disk_new)
      .look_up("archive_write_free", functions.write_free)
      .look_up("archive_write_disk_set_options", functions.write_disk_set_options)
      .look_up("archive_write_header", functions.write_header)
      .look_up("archive_write_data_block", functions.write_data_block)
      .look_up("archive_write_finish_entry", functions.write_finish_entry)
      .look_up("archive_write_close", functions.write_close)
      .look_up("archive_error_string", functions.error_string)
      .look_up("archive_set_error", functions.set_error)
      .look_up("archive_entry_pathname", functions.entry_pathname)
      .look_up("archive_entry_set_pathname", functions.entry_set_pathname)
      .look_up("archive_entry_filetype", functions.entry_filetype)
      .look_up("archive_entry_perm", functions.entry_perm)
      .look_up("archive_entry_set_perm", functions.entry_set_perm)
      .look_up("archive_entry_mtime", functions.entry_mtime)
      .look_up("archive_entry_mtime_nsec", functions.entry_mtime_nsec)
      .look_up("archive_entry_size", functions.entry_size)
      .look_up("archive_entry_hardlink", functions.entry_hardlink)
      .look_up("archive_entry_set_hardlink", functions.entry_set_hardlink)
      .look_up("archive_entry_symlink", functions.entry_symlink);
  // One test after the whole chain covers every lookup above, so it must stay ahead of the return.
  TRY(library.found());
  return functions;
}

Result<const ArchiveLibrary*> archive_library() {
  // Initialised once even when several threads arrive together. A failure is kept as well, so
  // installing the library later helps only after a restart.
  static const Result<ArchiveLibrary> loaded = load_archive_library(kArchiveLibrary);
  if (!loaded) return fail(loaded.error());
  // Points into the static, so callers may keep it and must not free it.
  return &loaded.value();
}

}  // namespace quorvin
