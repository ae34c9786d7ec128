// Writing and reading whole files in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvin::testing {

// Creates the folders above `path` and writes `content` with `mode`.
inline void write_file(const std::filesystem::path& path, const std::string& content,
                       std::filesystem::perms mode = std::filesystem::perms(0644)) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  std::filesystem::permissions(path, mode);
}

// The whole file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  const auto text = read_file(path);
  return {text.begin(), text.end()};
}

}  // namespace quorvin::testing
