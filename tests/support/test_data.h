// The conformance data the tests read (tests/data/): web-platform URL and
// URL Pattern cases, minisign vectors, semver cases. A missing file is
// reported as missing data, not as a parse error further on.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quorvin::testing {

// Any thread. The path of `relative` inside the data folder; throws (which
// fails the calling test with the message) when it does not exist.
inline std::filesystem::path test_data_path(const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(QUORVIN_TESTDATA_DIR) / relative;
  if (!std::filesystem::exists(path))
    throw std::runtime_error("data missing: " + path.string() + " (the conformance data lives in tests/data/)");
  return path;
}

// Any thread. The bytes of `relative` inside the data folder.
inline std::string read_test_data(const std::string& relative) {
  std::ifstream file(test_data_path(relative), std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace quorvin::testing
