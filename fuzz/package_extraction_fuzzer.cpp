// Package extraction of arbitrary bytes. The invariant that matters: nothing
// outside the extraction directory is created or changed, whatever the
// archive holds (absolute and ".." paths, links leading out, writes through
// links). The run works in a private scratch folder holding the extraction
// directory, a sibling folder with an installed program in it, and a link
// to that folder, so that escapes land where they are seen.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fuzz_check.h"
#include "update/install/package_extraction.h"

namespace fs = std::filesystem;

namespace {

// Everything below `root`, symbolic links not followed: path -> kind and
// size (and link target).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto status = it->symlink_status();
    std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<unsigned>(status.permissions()));
    if (status.type() == fs::file_type::regular) {
      std::ifstream file(it->path(), std::ios::binary);
      what += " " + std::string(std::istreambuf_iterator<char>(file), {});
    }
    if (status.type() == fs::file_type::symlink) what += " -> " + fs::read_symlink(it->path(), error).string();
    seen[it->path().string()] = what;
  }
  return seen;
}

struct Scratch {
  fs::path root;
  fs::path outside;
  std::map<std::string, std::string> before;

  Scratch() {
    char pattern[] = "/tmp/quorvin-fuzz-extract-XXXXXX";
    root = mkdtemp(pattern);
    outside = root / "outside";
    fs::create_directories(outside / "app");
    std::ofstream(outside / "app" / "quorvin") << "the installed program";
    fs::create_symlink(outside, root / "link-to-outside");
    before = snapshot(root);
  }
  ~Scratch() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const fs::path target = scratch.root / "target";
  fs::create_directory(target);

  auto extracted = quorvin::extract_package({data, size}, target);
  if (!extracted) FUZZ_CHECK(!extracted.error().empty(), "an empty error");

  // Every link inside leads inside.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(target, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->is_symlink()) {
      auto resolved = fs::weakly_canonical(it->path(), error);
      if (error) continue;
      auto inside = fs::weakly_canonical(target).string() + "/";
      FUZZ_CHECK((resolved.string() + "/").starts_with(inside),
                 it->path().string() + " -> " + fs::read_symlink(it->path()).string());
    }
    const auto status = it->symlink_status();
    FUZZ_CHECK(status.type() == fs::file_type::directory || status.type() == fs::file_type::regular ||
                   status.type() == fs::file_type::symlink,
               it->path().string() + " is a special file");
    FUZZ_CHECK((status.permissions() & (fs::perms::set_uid | fs::perms::set_gid)) == fs::perms::none,
               it->path().string() + " kept a setuid or setgid bit");
  }

  // Make everything removable again (an archive may take the write bit from
  // its own directories), then compare what is outside.
  for (auto it = fs::recursive_directory_iterator(target, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->symlink_status().type() == fs::file_type::directory) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(target, error);
  FUZZ_CHECK(!fs::exists(fs::symlink_status(target)), "the extraction directory cannot be removed");

  auto after = snapshot(scratch.root);
  if (after != scratch.before) {
    std::ostringstream changes;
    for (const auto& [path, what] : after) {
      auto found = scratch.before.find(path);
      if (found == scratch.before.end() || found->second != what) changes << "+ " << path << " " << what << "\n";
    }
    for (const auto& [path, what] : scratch.before) {
      if (!after.contains(path)) changes << "- " << path << "\n";
    }
    FUZZ_CHECK(after == scratch.before, "changed outside the extraction directory:\n" + changes.str());
  }
  return 0;
}
