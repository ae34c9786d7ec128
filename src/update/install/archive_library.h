// libarchive, loaded when the first update package is unpacked. Only the
// install steps unpack packages; linked, the library and the one it alone
// brings (the ACL library) would be mapped in the window's process on
// every start. Its headers are compiled in for the types; the functions are
// looked up in the library at run time.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "base/result.h"

namespace quorvin {

// The library of Debian's libarchive13, which the -dev package the build
// uses links to. No link names it now, so the Debian package names that
// package as a dependency (tools/make-release).
inline constexpr const char* kArchiveLibrary = "libarchive.so.13";

// The functions the extraction uses, named as in libarchive without its
// `archive_` prefix.
struct ArchiveLibrary {
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
  decltype(&archive_read_support_format_tar) read_support_format_tar = nullptr;
  decltype(&archive_read_open) read_open = nullptr;
  decltype(&archive_read_open_memory) read_open_memory = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_read_data_block) read_data_block = nullptr;
  decltype(&archive_write_disk_new) write_disk_new = nullptr;
  decltype(&archive_write_free) write_free = nullptr;
  decltype(&archive_write_disk_set_options) write_disk_set_options = nullptr;
  decltype(&archive_write_header) write_header = nullptr;
  decltype(&archive_write_data_block) write_data_block = nullptr;
  decltype(&archive_write_finish_entry) write_finish_entry = nullptr;
  decltype(&archive_write_close) write_close = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_set_error) set_error = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_set_pathname) entry_set_pathname = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_perm) entry_perm = nullptr;
  decltype(&archive_entry_set_perm) entry_set_perm = nullptr;
  decltype(&archive_entry_mtime) entry_mtime = nullptr;
  decltype(&archive_entry_mtime_nsec) entry_mtime_nsec = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_set_hardlink) entry_set_hardlink = nullptr;
  decltype(&archive_entry_symlink) entry_symlink = nullptr;
};

// Any thread. The library's functions, loaded by the first call and kept
// for the run. Fails, every time, with "update packages cannot be
// unpacked: " and the loader's message when the library or one of its
// functions is missing.
Result<const ArchiveLibrary*> archive_library();

// Any thread. The same from the library `soname`, loaded anew by each
// call: what archive_library() does once, for tests of a missing library.
Result<ArchiveLibrary> load_archive_library(const char* soname);

}  // namespace quorvin
