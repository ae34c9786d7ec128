// The website data of a driven run: a fresh private directory that goes
// when the run ends, so that a test starts signed out and leaves nothing of
// the user's touched and nothing of its own behind.
#pragma once

#include <string>

#include "base/result.h"

namespace quorvin {

class ScratchProfile {
 public:
  // Main thread. Makes an empty directory only the user can open, in the
  // system temporary directory.
  static Result<ScratchProfile> create();

  ScratchProfile(ScratchProfile&& other) noexcept;
  ScratchProfile& operator=(ScratchProfile&&) = delete;
  ScratchProfile(const ScratchProfile&) = delete;
  ScratchProfile& operator=(const ScratchProfile&) = delete;
  // Main thread. Removes the directory and all it holds.
  ~ScratchProfile();

  const std::string& path() const { return path_; }

 private:
  explicit ScratchProfile(std::string path) : path_(std::move(path)) {}
  std::string path_;  // empty once moved from
};

}  // namespace quorvin
