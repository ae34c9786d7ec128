// Helpers shared by the update layer's tests: trees compared in one
// assertion and gzip tar archives built entry by entry (so that hostile
// entries, which `tar` refuses to write, can be made). Scratch directories,
// files and shell commands come from tests/support.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/shell_quote.h"
#include "support/file_contents.h"
#include "support/run_shell.h"
#include "support/scratch_directory.h"

namespace quorvin::testing {

namespace fs = std::filesystem;

// Every file below `root` with its content (symbolic links as "-> target",
// directories as "/"), so that two trees compare in one assertion.
inline std::vector<std::string> describe_tree(const fs::path& root) {
  std::vector<std::string> lines;
  // A missing root gives the single line "<missing>". No real entry can look like that, since each
  // one carries "/", " = " or " -> ", and an empty directory gives an empty list instead.
  if (!fs::exists(fs::symlink_status(root))) return {"<missing>"};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto relative = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory() follows them: a link to a directory would
    // otherwise be listed as a directory and its target would go unchecked. The iterator does not
    // descend through such links by default.
    if (it->is_symlink()) {
      lines.push_back(relative + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      lines.push_back(relative + "/");
    } else {
      lines.push_back(relative + " = " + read_file(it->path()));
    }
  }
  // Directory iteration has no fixed order, so the lines are sorted. Expected lists must be
  // written in the same byte order, for example "bin/" before "bin/quorvin = ...".
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Names in `directory` other than those listed: what an operation left.
inline std::vector<std::string> entries_except(const fs::path& directory, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const auto name = entry.path().filename().string();
    // Only the top level is looked at and names must match exactly. An expected name that is
    // absent is not reported.
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  std::sort(extra.begin(), extra.end());
  return extra;
}

// One entry to be written by make_tar_gz. `content` is used only for File and `link` only for
// Symlink and Hardlink; other kinds ignore them. The helpers below and hostile_packages initialise
// it by position, so the order of the fields matters.
struct ArchiveEntrySpec {
  enum class Kind { File, Directory, Symlink, Hardlink, CharacterDevice, Fifo };
  std::string path;
  Kind kind = Kind::File;
  std::string content;
  // Permission bits only, with setuid and setgid allowed, as in 06755. The file type comes from
  // `kind`.
  unsigned mode = 0644;
  // Symbolic link target, or the archive path a hard link names.
  std::string link;
  // Whole seconds since the Unix epoch; the nanoseconds are written as zero.
  std::int64_t mtime = 1700000000;
};

inline ArchiveEntrySpec file_entry(std::string path, std::string content, unsigned mode = 0644,
                                   std::int64_t mtime = 1700000000) {
  return {std::move(path), ArchiveEntrySpec::Kind::File, std::move(content), mode, "", mtime};
}
inline ArchiveEntrySpec directory_entry(std::string path, unsigned mode = 0755) {
  return {std::move(path), ArchiveEntrySpec::Kind::Directory, "", mode, "", 1700000000};
}
// The target is stored as given and never resolved, so it may be absolute, climb with "..", or
// name nothing at all.
inline ArchiveEntrySpec symlink_entry(std::string path, std::string target) {
  return {std::move(path), ArchiveEntrySpec::Kind::Symlink, "", 0777, std::move(target), 1700000000};
}
// `source` is a full archive path including the top directory, such as "Quorvin/lib/data.txt". It
// is not relative to the link, as a symbolic link's target is.
inline ArchiveEntrySpec hardlink_entry(std::string path, std::string source) {
  return {std::move(path), ArchiveEntrySpec::Kind::Hardlink, "", 0644, std::move(source), 1700000000};
}

// A gzip-compressed pax tar archive holding exactly `entries`, in order.
inline std::vector<std::uint8_t> make_tar_gz(const std::vector<ArchiveEntrySpec>& entries) {
  // The write callback appends to this vector through a pointer, so it has to outlive the writer.
  std::vector<std::uint8_t> out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A value of 1 leaves the last block unpadded, so the bytes end where the gzip stream ends. With
  // padding, a test that cuts a few bytes off the end might remove nothing that matters.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(data);
        const auto* begin = static_cast<const std::uint8_t*>(buffer);
        bytes->insert(bytes->end(), begin, begin + length);
        // Reporting the full length tells libarchive that the whole buffer was taken; a smaller
        // number would mean a partial write.
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_mtime(entry, item.mtime, 0);
    archive_entry_set_perm(entry, item.mode);
    using Kind = ArchiveEntrySpec::Kind;
    switch (item.kind) {
      case Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A tar header carries the size ahead of the data, so it must be set before the header is
        // written: "data" needs 4 here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case Kind::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.link.c_str());
        break;
      case Kind::Hardlink:
        // A hard link keeps the regular file type; it is the link name that makes it one. It gets
        // no size, and no data is written for it below.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.link.c_str());
        break;
      case Kind::CharacterDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
      case Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A refused header is recorded with its path and the loop goes on.
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << item.path;
    if (item.kind == Kind::File && !item.content.empty()) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the compressor through the callback, so
  // `out` is complete only after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace quorvin::testing

namespace quorvin::testing {

// An archive that must be refused. `expected` is the exact error, given the
// extraction directory's canonical path.
struct HostilePackage {
  std::string name;
  // Order matters: a link has to come before the entry that goes through it.
  std::vector<ArchiveEntrySpec> entries;
  // A function because the messages contain the extraction path, which differs for each scratch
  // directory.
  std::function<std::string(const fs::path& extraction)> expected;
};

// Every way a package could reach outside its extraction directory. Each
// case aims at `outside`, a directory beside the extraction directory that
// holds a file "victim", so that a write that got through would show.
inline std::vector<HostilePackage> hostile_packages(const fs::path& outside) {
  using Kind = ArchiveEntrySpec::Kind;
  const std::string victim = (outside / "victim").string();
  const auto unpack = [](std::string entry) {
    // `entry` is captured by copy because the returned function runs after hostile_packages has
    // returned. For "Q/null" and /t/extract it gives "failed to unpack `Q/null` into
    // `/t/extract`".
    return [entry](const fs::path& extraction) {
      return "failed to unpack `" + entry + "` into `" + extraction.string() + "`";
    };
  };
  // `target` appears as the archive spells it, but `link` is given without the first component,
  // since extraction drops it: the entry "Q/up" is expected as "up" below the extraction
  // directory.
  const auto symlinking = [](std::string reason, std::string target, std::string link) {
    return [=](const fs::path& extraction) {
      return reason + " when symlinking " + target + " to " + (extraction / link).string();
    };
  };
  // As with symlinking, `link` lacks the top component, but `source` keeps it: "Q/link/file" is
  // reported in full.
  const auto hard_linking = [](std::string reason, std::string source, std::string link) {
    return [=](const fs::path& extraction) {
      return reason + " when hard linking " + source + " to " + (extraction / link).string();
    };
  };
  const std::string leaves = "symlink target leaves the extraction directory";
  // Callers count the cases with one `outside` and pick them by index with another, so the number
  // and order of cases must not depend on the argument. Some cases turn on resolving links rather
  // than text: "here/.." looks like the extraction directory itself, but with "here" pointing to
  // "." it is the parent.
  return {
      {"'..' after the first component",
       {directory_entry("Q/"), file_entry("Q/../outside/victim", "pwned")},
       unpack("Q/../outside/victim")},
      {"'..' deeper down",
       {directory_entry("Q/"), directory_entry("Q/a/"), file_entry("Q/a/../../outside/victim", "pwned")},
       unpack("Q/a/../../outside/victim")},
      {"'..' as the first component", {file_entry("../outside/victim", "pwned")}, unpack("../outside/victim")},
      {"absolute path", {file_entry(victim, "pwned")}, unpack(victim)},
      {"symlink to an absolute directory outside, then a file through it",
       {directory_entry("Q/"), symlink_entry("Q/link", outside.string()), file_entry("Q/link/victim", "pwned")},
       symlinking("symlink target is absolute", outside.string(), "link")},
      {"symlink climbing out, then a file through it",
       {directory_entry("Q/"), symlink_entry("Q/link", "../outside"), file_entry("Q/link/victim", "pwned")},
       symlinking(leaves, "../outside", "link")},
      {"symlink leaving through an earlier link to '.'",
       {directory_entry("Q/"), symlink_entry("Q/here", "."), symlink_entry("Q/up", "here/.."),
        file_entry("Q/up/outside/victim", "pwned")},
       symlinking(leaves, "here/..", "up")},
      {"a later entry makes an earlier link climb out",
       {directory_entry("Q/"), directory_entry("Q/a/"), directory_entry("Q/a/b/"), symlink_entry("Q/l", "a/b/../.."),
        symlink_entry("Q/a/b", ".")},
       [leaves](const fs::path& extraction) {
         // While a/b is a directory, a/b/../.. is the extraction directory itself. Once a/b
         // becomes a link to ".", it stands for a, and the same target climbs one level further,
         // to the parent. The message names the earlier link "l", not the entry that changed its
         // meaning.
         return leaves + " when symlinking a/b/../.. to " + (extraction / "l").string();
       }},
      {"file written through a symlink that stays inside",
       {directory_entry("Q/"), directory_entry("Q/real/"), symlink_entry("Q/link", "real"),
        file_entry("Q/link/file", "data")},
       unpack("Q/link/file")},
      {"hard link to an absolute file outside",
       {directory_entry("Q/"), hardlink_entry("Q/hard", victim)},
       hard_linking("hard link source leaves the extraction directory", victim, "hard")},
      {"hard link climbing out",
       {directory_entry("Q/"), hardlink_entry("Q/hard", "Q/../outside/victim")},
       hard_linking("hard link source leaves the extraction directory", "Q/../outside/victim", "hard")},
      {"hard link through a symlink",
       {directory_entry("Q/"), directory_entry("Q/real/"), file_entry("Q/real/file", "data"),
        symlink_entry("Q/link", "real"), hardlink_entry("Q/hard", "Q/link/file")},
       hard_linking("hard link source passes through a symbolic link", "Q/link/file", "hard")},
      {"character device",
       {directory_entry("Q/"), {"Q/null", Kind::CharacterDevice, "", 0666, "", 1700000000}},
       unpack("Q/null")},
      {"FIFO", {directory_entry("Q/"), {"Q/pipe", Kind::Fifo, "", 0644, "", 1700000000}}, unpack("Q/pipe")},
      {"a file standing for the top directory", {file_entry("Q", "not a directory")}, unpack("Q")},
  };
}

}  // namespace quorvin::testing
