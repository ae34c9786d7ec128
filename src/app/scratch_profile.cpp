#include "app/scratch_profile.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quorvin {

Result<ScratchProfile> ScratchProfile::create() {
  std::string pattern = std::string(g_get_tmp_dir()) + "/quorvin-automation-XXXXXX";
  // mkdtemp makes the directory with mode 0700.
  if (!mkdtemp(pattern.data())) {
    return fail("Quorvin: cannot make the automation session's scratch profile in " + std::string(g_get_tmp_dir()) +
                ": " + std::strerror(errno));
  }
  return ScratchProfile(std::move(pattern));
}

ScratchProfile::ScratchProfile(ScratchProfile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchProfile::~ScratchProfile() {
  if (path_.empty()) return;
  // The web context has ended its network process by now (the backend
  // waits for it), so nothing writes here any more.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quorvin
