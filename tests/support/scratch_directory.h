// A directory of a test's own, made fresh below the system's temporary
// directory and removed with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/run_shell.h"

namespace quorvin::testing {

class ScratchDirectory {
 public:
  // `prefix` starts the directory's name, to tell whose it is when one is
  // left behind.
  explicit ScratchDirectory(const std::string& prefix = "quorvin-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDirectory() {
    // Packages may carry read-only directories; make everything removable.
    run_shell("chmod -R u+rwx " + quoted_for_shell(path_.string()) + " 2>/dev/null");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvin::testing
